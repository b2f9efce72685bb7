/*
 * Checks the steps around one message to a chat robot: alert_text words a notice, chat_request
 * makes the URL and JSON body from it, and chat_refusal judges the robot's answer. The time is
 * passed in as kNow, so signatures and timestamps can be compared exactly. Answers are given as a
 * status and a body string, with no robot behind them. The notices are a failed login and a
 * recovery, which differ in whether they hold an event entry or a list of problems gone.
 */
#include "run/chat_message.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "auth/access_token.h"
#include "platform/secrets.h"
#include "text/base64.h"

namespace orvane {
namespace {

using Json = nlohmann::json;
using Clock = std::chrono::system_clock;

// 2026-12-18 08:00:00.123 UTC.
const Clock::time_point kNow = Clock::time_point(std::chrono::milliseconds(1797580800123));
constexpr const char* kSecret = "SEC0123456789abcdef";

// The entry's text breaks its line with CR LF, while the expected texts hold a bare LF, so the
// carriage return has to go on the way. The empty list is the place for problems gone, which a
// recovery fills instead of the entry.
AlertNotice login_failed() {
  return AlertNotice{
      EventEntry{EventLevel::error, EventId::no_connection,
                 "orvane 无法连接或登录邮箱，本次没有处理任何邮件。\r\n运行日志: C:\\orvane\\orvane.log"},
      {},
      "FINANCE-PC01",
      "C:\\orvane",
      "2026-12-18 16:00:00"};
}

constexpr const char* kLoginFailedText =
    "orvane 错误（事件 1002）\n"
    "orvane 无法连接或登录邮箱，本次没有处理任何邮件。\n"
    "运行日志: C:\\orvane\\orvane.log\n"
    "主机: FINANCE-PC01\n"
    "工作文件夹: C:\\orvane\n"
    "时间: 2026-12-18 16:00:00";

// Each robot's own body, with the Event Log entry's text, the host and the
// folder in it; signed where the robot checks a signature. The signatures
// are recomputed here the way each chat tool documents them.
TEST(ChatRequest, EachKindInItsRobotsFormat) {
  const std::string text = kLoginFailedText;
  struct Case {
    const char* name;
    AlertKind kind;
    std::string secret;
    std::string url;
    Json body;
  };
  // For DingTalk the secret is the key, and the signed text is the time in milliseconds, a newline
  // and the secret. Base64 can contain +, / and =, which must be encoded to survive in a query
  // string.
  const std::string dingtalk_sign =
      form_encoded(encode_base64(hmac_sha256(kSecret, std::string("1797580800123\n") + kSecret)));
  // Feishu turns this round: time, newline and secret form the key, and the signed text is empty.
  // The time is in whole seconds, so 1797580800123 ms gives 1797580800. The result travels in the
  // JSON body and needs no form encoding.
  const std::string feishu_sign = encode_base64(hmac_sha256(std::string("1797580800\n") + kSecret, ""));
  const Case cases[] = {
      {"wecom",
       AlertKind::wecom,
       "",
       "https://qyapi.weixin.qq.com/cgi-bin/webhook/send?key=k-1",
       {{"msgtype", "text"}, {"text", {{"content", text}}}}},
      {"dingtalk signed",
       AlertKind::dingtalk,
       kSecret,
       "https://oapi.dingtalk.com/robot/send?access_token=t-1&timestamp=1797580800123&sign=" + dingtalk_sign,
       {{"msgtype", "text"}, {"text", {{"content", text}}}}},
      {"dingtalk with a keyword instead",
       AlertKind::dingtalk,
       "",
       "https://oapi.dingtalk.com/robot/send?access_token=t-1",
       {{"msgtype", "text"}, {"text", {{"content", text}}}}},
      {"feishu signed",
       AlertKind::feishu,
       kSecret,
       "https://open.feishu.cn/open-apis/bot/v2/hook/h-1",
       {{"timestamp", "1797580800"}, {"sign", feishu_sign}, {"msg_type", "text"}, {"content", {{"text", text}}}}},
      {"feishu unsigned",
       AlertKind::feishu,
       "",
       "https://open.feishu.cn/open-apis/bot/v2/hook/h-1",
       {{"msg_type", "text"}, {"content", {{"text", text}}}}},
      {"generic",
       AlertKind::generic,
       "",
       "https://alerts.example/hook",
       {{"level", "error"},
        {"id", 1002},
        {"text", "orvane 无法连接或登录邮箱，本次没有处理任何邮件。\n运行日志: C:\\orvane\\orvane.log"},
        {"host", "FINANCE-PC01"},
        {"folder", "C:\\orvane"},
        {"time", "2026-12-18T08:00:00Z"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Gets back the configured address by cutting off the signing fields. Where there are none,
    // find returns npos and substr keeps the whole URL.
    const std::string configured = c.url.substr(0, c.url.find("&timestamp="));
    const ChatRequest request = chat_request(c.kind, configured, c.secret, login_failed(), kNow);
    EXPECT_EQ(request.url, c.url);
    EXPECT_EQ(Json::parse(request.body), c.body);
  }
}

TEST(ChatRequest, RecoveryNamesTheProblemsGone) {
  const AlertNotice recovered{std::nullopt,
                              {EventId::no_connection, EventId::files_in_backup},
                              "FINANCE-PC01",
                              "C:\\orvane",
                              "2026-12-18 16:15:00"};
  EXPECT_EQ(alert_text(AlertKind::dingtalk, recovered),
            "orvane 恢复正常\n此前报告的问题（事件 1002、2001）已不再出现：本次处理正常完成。\n"
            "主机: FINANCE-PC01\n工作文件夹: C:\\orvane\n时间: 2026-12-18 16:15:00");
  // A recovery has no entry to take an event id or level from, so the generic body carries 0 and
  // "recovered" in their place.
  const Json generic = Json::parse(chat_request(AlertKind::generic, "https://a.example/", "", recovered, kNow).body);
  EXPECT_EQ(generic["level"], "recovered");
  EXPECT_EQ(generic["id"], 0);
}

// WeCom refuses a text over 2048 bytes: the entry's text gives way, on a
// whole character, and the host and the folder stay.
TEST(ChatRequest, LongTextIsCutToWhatTheRobotTakes) {
  AlertNotice notice = login_failed();
  // The character in the middle takes three bytes in UTF-8, so this is 3000 + 3 + 3000 = 6003
  // bytes, above both limits checked below.
  notice.entry->text = std::string(3000, 'a') + "发" + std::string(3000, 'b');
  for (const AlertKind kind : {AlertKind::wecom, AlertKind::dingtalk}) {
    const std::string text = alert_text(kind, notice);
    EXPECT_LE(text.size(), kind == AlertKind::wecom ? 2048u : 4000u);
    // The cut mark must stand directly before the host line, which proves that the entry's text
    // was shortened and not the lines after it.
    EXPECT_NE(text.find("（已截断，详见运行日志）\n主机: FINANCE-PC01\n工作文件夹: C:\\orvane"), std::string::npos);
    // dump throws on invalid UTF-8, which a cut inside a multi-byte character would leave behind.
    EXPECT_NO_THROW(Json::parse(Json(text).dump()));  // still UTF-8
  }
}

// HTTP 200 is not enough: each robot says in its answer whether it took the
// message, and a refusal is quoted with its code.
TEST(ChatRefusal, ReadsEachRobotsAnswer) {
  struct Case {
    const char* name;
    AlertKind kind;
    int status;
    std::string body;
    std::optional<std::string> refusal;  // how it begins
  };
  // Status 500 is reported as such, although "oops" is not JSON either. With 200, the robot's own
  // code decides: errcode for WeCom and DingTalk, code or StatusCode for Feishu, where 0 means
  // taken. The generic kind goes by status alone, so an empty 204 passes. A newline inside errmsg
  // comes back as a backslash and an n, keeping the refusal on one line.
  const Case cases[] = {
      {"wecom taken", AlertKind::wecom, 200, R"({"errcode":0,"errmsg":"ok"})", std::nullopt},
      {"wecom bad key", AlertKind::wecom, 200, R"({"errcode":93000,"errmsg":"invalid webhook url"})",
       "errcode 93000: invalid webhook url"},
      {"dingtalk bad sign", AlertKind::dingtalk, 200, R"({"errcode":310000,"errmsg":"sign not match"})",
       "errcode 310000: sign not match"},
      {"feishu taken", AlertKind::feishu, 200, R"({"code":0,"msg":"success","data":{}})", std::nullopt},
      {"feishu bad sign", AlertKind::feishu, 200, R"({"code":19021,"msg":"sign match fail"})",
       "code 19021: sign match fail"},
      {"feishu's older answer", AlertKind::feishu, 200, R"({"StatusCode":0,"StatusMessage":"success"})", std::nullopt},
      {"server error", AlertKind::dingtalk, 500, "oops", "HTTP 状态 500"},
      {"not json", AlertKind::wecom, 200, "<html>", "回答不是 JSON"},
      {"no code", AlertKind::dingtalk, 200, R"({"ok":true})", "回答中没有 errcode"},
      {"a message that would break the line", AlertKind::wecom, 200, "{\"errcode\":1,\"errmsg\":\"a\\nb\"}",
       "errcode 1: a\\nb"},
      {"generic takes any 2xx", AlertKind::generic, 204, "", std::nullopt},
      {"generic refused", AlertKind::generic, 404, "", "HTTP 状态 404"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::string> refusal = chat_refusal(c.kind, c.status, c.body);
    // Has to be an ASSERT: the next line dereferences c.refusal, which is set only if both sides
    // agree.
    ASSERT_EQ(refusal.has_value(), c.refusal.has_value()) << refusal.value_or("");
    if (refusal) EXPECT_TRUE(refusal->starts_with(*c.refusal)) << *refusal;
  }
}

}  // namespace
}  // namespace orvane
