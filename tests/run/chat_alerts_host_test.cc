// Host-only: the robot here is a TLS server on POSIX sockets. The Windows
// stage posts to the same receiver from whole runs (tests/e2e).
#include "run/chat_alerts.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "auth/access_token.h"
#include "platform/secrets.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/test_certificates.h"
#include "support/webhook_receiver.h"
#include "text/base64.h"

namespace orvane {
namespace {

using namespace ::orvane::test_support;
using namespace std::chrono_literals;
using Json = nlohmann::json;
using Clock = std::chrono::system_clock;

const EventEntry kLoginFailed{EventLevel::error, EventId::no_connection, "orvane 无法连接或登录邮箱。"};
constexpr const char* kSecret = "SEC5a3ecf88f2b3eb50db30ecfc";
constexpr const char* kRobotKey = "6f2c0d3e9a7b41c58e1f";
// 2026-12-18 08:00:00.250 UTC.
const Clock::time_point kNow = Clock::time_point(std::chrono::milliseconds(1797580800250));

// One message to the receiver through the host's HTTPS stack, as a run
// sends it; the robot's answer limits are shortened so that a stalled
// robot costs a test one second.
std::vector<std::string> send_one(AlertKind kind, const std::string& url, const std::string& secret,
                                  const std::filesystem::path& state) {
  AlertSettings settings;
  settings.webhook_url = url;
  settings.kind = kind;
  ChatAlerts::Seams seams;
  seams.post = [](const std::string& to, const std::string& body) {
    return post_https(to, kJsonContentType, body, 1s, 1s);
  };
  seams.now = [] { return kNow; };
  seams.state_file = state;
  seams.host = "FINANCE-PC01";
  seams.folder = "C:\\orvane";
  seams.local_time = [] { return std::string("2026-12-18 16:00:00"); };
  LogCapture log;
  ChatAlerts(settings, secret, std::move(seams)).tell(kLoginFailed);
  return log.lines();
}

class ChatAlertsPost : public ::testing::Test {
 protected:
  TrustTestCa trust_;
  TempDir work_{"orvane-alerts"};
};

// What reaches each robot: JSON, its own format, signed as the robot checks
// (recomputed here from each chat tool's documented algorithm).
TEST_F(ChatAlertsPost, EachRobotGetsItsFormatAndSignature) {
  WebhookReceiver robot;
  struct Case {
    const char* name;
    AlertKind kind;
    std::string path;
    std::string secret;
  };
  const Case cases[] = {
      {"wecom", AlertKind::wecom, fmt::format("/cgi-bin/webhook/send?key={}", kRobotKey), ""},
      {"dingtalk", AlertKind::dingtalk, fmt::format("/robot/send?access_token={}", kRobotKey), kSecret},
      {"feishu", AlertKind::feishu, fmt::format("/open-apis/bot/v2/hook/{}", kRobotKey), kSecret},
      {"generic", AlertKind::generic, "/hooks/orvane", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = robot.requests().size();
    if (c.kind == AlertKind::feishu) robot.answer({200, R"({"code":0,"msg":"success","data":{}})"});
    const std::vector<std::string> log = send_one(c.kind, robot.url(c.path), c.secret, work_ / c.name);
    EXPECT_EQ(log, std::vector<std::string>{fmt::format("已发送到{}: 事件 1002", alert_kind_name(c.kind))});
    const std::vector<WebhookReceiver::Request> requests = robot.requests();
    ASSERT_EQ(requests.size(), before + 1);
    const WebhookReceiver::Request& got = requests.back();
    EXPECT_EQ(got.content_type, "application/json; charset=utf-8");
    const Json body = Json::parse(got.body);
    switch (c.kind) {
      case AlertKind::wecom:
        EXPECT_EQ(got.target, c.path);
        EXPECT_EQ(body["msgtype"], "text");
        EXPECT_TRUE(body["text"]["content"].get<std::string>().starts_with("orvane 错误（事件 1002）\n"));
        break;
      case AlertKind::dingtalk: {
        EXPECT_TRUE(got.target.starts_with(c.path + "&timestamp=")) << got.target;
        EXPECT_EQ(query_field(got.target, "access_token"), kRobotKey);
        EXPECT_EQ(query_field(got.target, "timestamp"), "1797580800250");
        const std::string expected = encode_base64(hmac_sha256(kSecret, std::string("1797580800250\n") + kSecret));
        EXPECT_EQ(query_field(got.target, "sign"), expected);  // decoded: the URL encoding held
        EXPECT_EQ(body["msgtype"], "text");
        break;
      }
      case AlertKind::feishu:
        EXPECT_EQ(got.target, c.path);
        EXPECT_EQ(body["timestamp"], "1797580800");
        EXPECT_EQ(body["sign"], encode_base64(hmac_sha256(std::string("1797580800\n") + kSecret, "")));
        EXPECT_EQ(body["msg_type"], "text");
        EXPECT_NE(body["content"]["text"].get<std::string>().find("主机: FINANCE-PC01\n工作文件夹: C:\\orvane"),
                  std::string::npos);
        break;
      case AlertKind::generic:
        EXPECT_EQ(body["level"], "error");
        EXPECT_EQ(body["id"], 1002);
        EXPECT_EQ(body["host"], "FINANCE-PC01");
        EXPECT_EQ(body["time"], "2026-12-18T08:00:00Z");
        break;
    }
    robot.answer({});
  }
}

// A robot that fails costs one line, which says why and never holds the
// robot's key: an error answer, a refusal in the answer, a stall past the
// limit, a certificate for another name.
TEST_F(ChatAlertsPost, AFailingRobotCostsOneLineWithoutItsKey) {
  struct Case {
    const char* name;
    WebhookReceiver::Answer answer;
    CertificateFiles certificate;
    const char* reason;  // how the line's reason begins
  };
  const Case cases[] = {
      {"500", {500, "internal error"}, TestCertificates::get().localhost(), "HTTP 状态 500"},
      {"refused signature",
       {200, R"({"errcode":310000,"errmsg":"sign not match"})"},
       TestCertificates::get().localhost(),
       "errcode 310000: sign not match"},
      {"stall", {200, "", true}, TestCertificates::get().localhost(), "无法访问 https://localhost:"},
      {"wrong certificate", {}, TestCertificates::get().other_name(), "无法访问 https://localhost:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WebhookReceiver robot({c.certificate});
    robot.answer(c.answer);
    const std::string url = robot.url(fmt::format("/robot/send?access_token={}", kRobotKey));
    const std::vector<std::string> log = send_one(AlertKind::dingtalk, url, kSecret, work_ / c.name);
    ASSERT_EQ(log.size(), 1u);
    const std::string prefix = "钉钉机器人发送失败（事件 1002）: ";
    ASSERT_TRUE(log[0].starts_with(prefix)) << log[0];
    EXPECT_TRUE(log[0].substr(prefix.size()).starts_with(c.reason)) << log[0];
    EXPECT_EQ(log[0].find(kRobotKey), std::string::npos) << log[0];
    EXPECT_EQ(log[0].find("access_token"), std::string::npos) << log[0];
    EXPECT_EQ(log[0].find("sign="), std::string::npos) << log[0];
    // Not told, so not remembered: the next pass tries again.
    EXPECT_FALSE(std::filesystem::exists(work_ / c.name));
  }
}

}  // namespace
}  // namespace orvane
