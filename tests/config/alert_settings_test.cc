/*
 * Covers the alerts section of the configuration from two sides: the reader the run uses, which
 * throws at a problem, and the configuration check, which collects problems in a list. The
 * reader's tests cover defaults, full settings, the values that switch alerts off and the
 * refusals. The check's test then puts alerts sections into an otherwise valid document and
 * compares the whole list of findings. Both sides share one address and one secret made up for the
 * tests, so that a message quoting the address can be recognised.
 */
#include "config/alert_settings.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "config/config_check.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;

// The token at the end is the marker the refusal test searches for; addresses written out in the
// tables end in the same characters, so changing it here means changing it there and in the
// search.
constexpr const char* kUrl = "https://oapi.dingtalk.com/robot/send?access_token=0123456789abcdef";
constexpr const char* kSecret = "SECabcdef0123456789";

// Wraps a section under its key, since the functions under test take the whole document and look
// up "alerts" themselves.
ConfigDocument with_alerts(ConfigDocument alerts) { return ConfigDocument{{"alerts", std::move(alerts)}}; }

TEST(AlertSettings, ReadsTheKeysWithTheirDefaults) {
  // The address and the kind are the only keys without a default; the refusal table below shows
  // that leaving out either one is an error.
  const AlertSettings minimal = read_alert_settings(with_alerts({{"webhook_url", kUrl}, {"kind", "dingtalk"}}));
  EXPECT_EQ(minimal.webhook_url, kUrl);
  EXPECT_EQ(minimal.kind, AlertKind::dingtalk);
  EXPECT_EQ(minimal.secret, "");
  EXPECT_EQ(minimal.level, EventLevel::warning);
  EXPECT_EQ(minimal.repeat_after, 4h);

  const AlertSettings full =
      read_alert_settings(with_alerts({{"webhook_url", "HTTPS://open.feishu.cn/open-apis/bot/v2/hook/x"},
                                       {"kind", "feishu"},
                                       {"secret", kSecret},
                                       {"level", "error"},
                                       {"repeat_after_hours", 0.5}}));
  EXPECT_EQ(full.kind, AlertKind::feishu);
  EXPECT_EQ(full.secret, kSecret);
  EXPECT_EQ(full.level, EventLevel::error);
  // Half an hour has to survive the conversion: 0.5 hours becomes 30 minutes and is not cut to
  // whole hours, which would leave 0.
  EXPECT_EQ(full.repeat_after, 30min);
}

TEST(AlertSettings, AlertsThatCountAsFalseAreOff) {
  for (const ConfigDocument& value : {ConfigDocument(nullptr), ConfigDocument(false), ConfigDocument::object()}) {
    SCOPED_TRACE(value.dump());
    EXPECT_FALSE(uses_alerts(with_alerts(value)));
  }
  EXPECT_FALSE(uses_alerts(ConfigDocument::object()));
  // A section with only a kind counts as switched on although it cannot work. Reading it then
  // fails for want of an address, so a half-written section is reported and not silently taken as
  // off.
  EXPECT_TRUE(uses_alerts(with_alerts({{"kind", "wecom"}})));
}

// Each refusal names the key and what to write, and never the address or
// the secret: the refusal reaches the log and the check's output.
TEST(AlertSettings, RefusesWhatCannotWorkWithoutQuotingTheKeys) {
  struct Case {
    const char* name;
    ConfigDocument alerts;
    const char* refusal;
  };
  // Each entry spoils one thing and leaves the keys read before it valid, so the expected refusal
  // is the one reached. The hours must lie above 0 and not beyond 744, hence one entry at 0 and
  // one at 8760. A wrong type is reported by the name of the type, as with "4" given as text, and
  // not by its value.
  const Case cases[] = {
      {"not an object", "yes", "提醒配置错误: alerts 应为对象，实际为 string"},
      {"no address", {{"kind", "wecom"}}, "提醒配置错误: 缺少 alerts.webhook_url"},
      {"plain http",
       {{"webhook_url", "http://oapi.dingtalk.com/robot/send?access_token=0123456789abcdef"}, {"kind", "dingtalk"}},
       "提醒配置错误: alerts.webhook_url 必须是 https:// 开头的地址"},
      {"no host",
       {{"webhook_url", "https:///send?key=0123456789abcdef"}, {"kind", "wecom"}},
       "提醒配置错误: alerts.webhook_url 必须是 https:// 开头的地址"},
      {"a line feed pasted along",
       {{"webhook_url", std::string(kUrl) + "\n"}, {"kind", "dingtalk"}},
       "提醒配置错误: alerts.webhook_url 中有空格或控制字符"},
      {"address not text",
       {{"webhook_url", 5}, {"kind", "wecom"}},
       "提醒配置错误: alerts.webhook_url 应为文本，实际为 number"},
      {"no kind", {{"webhook_url", kUrl}}, "提醒配置错误: 缺少 alerts.kind"},
      {"unknown kind", {{"webhook_url", kUrl}, {"kind", "slack"}}, "提醒配置错误: alerts.kind \"slack\" 无法识别"},
      {"secret not text",
       {{"webhook_url", kUrl}, {"kind", "dingtalk"}, {"secret", 12345678}},
       "提醒配置错误: alerts.secret 应为文本，实际为 number"},
      {"unknown level",
       {{"webhook_url", kUrl}, {"kind", "wecom"}, {"level", "info"}},
       "提醒配置错误: alerts.level \"info\" 无法识别"},
      {"hours as text",
       {{"webhook_url", kUrl}, {"kind", "wecom"}, {"repeat_after_hours", "4"}},
       "提醒配置错误: alerts.repeat_after_hours 应为大于 0 的小时数，实际为 string"},
      {"no quiet period",
       {{"webhook_url", kUrl}, {"kind", "wecom"}, {"repeat_after_hours", 0}},
       "提醒配置错误: alerts.repeat_after_hours 应为大于 0、不超过 744 的小时数，实际为 0"},
      {"a quiet year",
       {{"webhook_url", kUrl}, {"kind", "wecom"}, {"repeat_after_hours", 8760}},
       "提醒配置错误: alerts.repeat_after_hours 应为大于 0、不超过 744 的小时数，实际为 8760"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      read_alert_settings(with_alerts(c.alerts));
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      const std::string text = e.what();
      // Only the start is compared, which leaves the advice after it free to change.
      EXPECT_TRUE(text.starts_with(c.refusal)) << text;
      EXPECT_EQ(text.find("0123456789abcdef"), std::string::npos) << text;
    }
  }
}

// The check promises what the run does, and shows neither the address nor
// a secret.
TEST(CheckConfigDocument, AlertsAreCheckedWithoutShowingTheirKeys) {
  // Everything but alerts is complete here, so any problem found comes from the section a case
  // adds.
  const ConfigDocument base = ConfigDocument::parse(
      R"({"mail_password": "x", "email_filters": [{"sender": "a@b.example", "keywords": ["k"], "directory": "d"}]})");
  struct Case {
    const char* name;
    ConfigDocument alerts;
    // Holds the complete expected list in order; an empty one means that the check must find
    // nothing at all.
    std::vector<std::string> problems;
  };
  // A problem that would end the run is an error, while a key the run merely ignores is a warning.
  // For the misspelt "secrett" the check also suggests the key it resembles.
  const Case cases[] = {
      {"fine", {{"webhook_url", kUrl}, {"kind", "dingtalk"}, {"secret", kSecret}}, {}},
      {"plain http",
       {{"webhook_url", "http://oapi.dingtalk.com/robot/send?access_token=0123456789abcdef"}, {"kind", "dingtalk"}},
       {"错误 \"alerts\": 提醒配置错误: alerts.webhook_url 必须是 https:// "
        "开头的地址（机器人的密钥在地址中传送，不能不加密）；"
        "运行会以状态 1 结束"}},
      {"a slip of a key",
       {{"webhook_url", kUrl}, {"kind", "dingtalk"}, {"secrett", kSecret}},
       {"警告 \"alerts\": 未知的键 \"secrett\"，运行时会被忽略（是否想写 \"secret\"？）"}},
      {"a secret WeCom does not use",
       {{"webhook_url", kUrl}, {"kind", "wecom"}, {"secret", kSecret}},
       {"警告 \"alerts\" 的 \"secret\": 企业微信机器人不使用签名密钥，运行时会忽略它"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case keeps one section from carrying over into the next.
    ConfigDocument document = base;
    document["alerts"] = c.alerts;
    std::vector<std::string> problems;
    for (const ConfigProblem& p : check_config_document(document)) {
      // Severity, place and text are joined into one string, so a mismatch prints readable lines
      // and a wrong severity fails just as wrong wording does.
      problems.push_back(
          fmt::format("{} {}: {}", p.severity == ConfigProblem::Severity::error ? "错误" : "警告", p.where, p.what));
    }
    EXPECT_EQ(problems, c.problems);
  }
}

}  // namespace
}  // namespace orvane
