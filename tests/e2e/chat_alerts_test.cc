// Whole runs that reach a chat robot: the run's Event Log entry goes to a
// DingTalk-style receiver (the test's HTTPS server), once for a problem that
// stays, and its end is announced once. Under Wine the same runs post
// through WinHTTP.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "auth/access_token.h"
#include "config/config_document.h"
#include "constants/build_constants.h"
#include "platform/secrets.h"
#include "support/dovecot_server.h"
#include "support/loopback_run.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/test_certificates.h"
#include "support/webhook_receiver.h"
#include "text/base64.h"

namespace orvane {
namespace {

using namespace ::orvane::test_support;
using Json = nlohmann::json;

constexpr const char* kRobotKey = "9c41be07d2a84f6e0b35";
constexpr const char* kSecret = "SEC7f0e2d9c4b1a38566d";

class ChatAlertsRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!dovecot_can_run()) GTEST_SKIP() << kDovecotNeedsRoot;
    dovecot_.emplace(DovecotServer::Options{.user = std::string(EMAIL)});
  }

  ConfigDocument config(std::optional<std::string> password, std::string url) const {
    ConfigDocument document{
        {"email_filters",
         {{{"sender", "billing@supplier.example"}, {"keywords", {"invoice"}}, {"directory", "filed"}}}},
        {"mark_as_read", true},
        // Every start tries its login, so that a refusal repeats on
        // consecutive passes as a network fault would.
        {"login_backoff_max_minutes", 0},
        {"alerts", {{"webhook_url", std::move(url)}, {"kind", "dingtalk"}, {"secret", kSecret}}}};
    if (password) document["mail_password"] = *password;
    return document;
  }

  std::string robot_url() const { return robot_.url(fmt::format("/robot/send?access_token={}", kRobotKey)); }

  // One start in the same working folder, as the scheduler makes them.
  int run(const ConfigDocument& document) {
    const InstalledProgram program = install_program(install_.path(), document.dump());
    const ProgramResult result = run_program(program.executable, {}, work_.path(), std::chrono::seconds(60),
                                             loopback_environment(dovecot_->port()));
    // The robot's key and secret never reach the log.
    const std::string log = read_file(work_.path() / "orvane.log");
    EXPECT_EQ(log.find(kRobotKey), std::string::npos);
    EXPECT_EQ(log.find(kSecret), std::string::npos);
    EXPECT_EQ(result.standard_error.find(kRobotKey), std::string::npos);
    return result.exit_status;
  }

  // The texts that reached the robot, each signed as DingTalk checks it.
  std::vector<std::string> received() const {
    std::vector<std::string> texts;
    for (const WebhookReceiver::Request& request : robot_.requests()) {
      const std::optional<std::string> timestamp = query_field(request.target, "timestamp");
      EXPECT_TRUE(timestamp.has_value()) << request.target;
      EXPECT_EQ(query_field(request.target, "access_token"), kRobotKey);
      EXPECT_EQ(query_field(request.target, "sign"),
                encode_base64(hmac_sha256(kSecret, timestamp.value_or("") + "\n" + kSecret)));
      texts.push_back(Json::parse(request.body)["text"]["content"].get<std::string>());
    }
    return texts;
  }

  TrustTestCa trust_;
  WebhookReceiver robot_;
  std::optional<DovecotServer> dovecot_;
  TempDir install_{"orvane-install"};
  TempDir work_{"orvane-work"};
};

// A poisoned configuration, then a login refused on three starts, then a
// pass that works: two problems told once each, and one recovery.
TEST_F(ChatAlertsRun, EachProblemReachesTheRobotOnceAndItsEndIsAnnounced) {
  EXPECT_EQ(run(config(std::nullopt, robot_url())), 1);
  for (int start = 0; start < 3; ++start) EXPECT_EQ(run(config("wrong password", robot_url())), 2);
  dovecot_->seed(invoice_message("invoice.pdf", kPdf));
  EXPECT_EQ(run(config(dovecot_->password(), robot_url())), 0);
  EXPECT_EQ(run(config(dovecot_->password(), robot_url())), 0);

  const std::vector<std::string> texts = received();
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_TRUE(texts[0].starts_with("orvane 错误（事件 1001）\norvane 未能开始处理邮件：配置文件无法使用。"))
      << texts[0];
  EXPECT_TRUE(texts[1].starts_with("orvane 错误（事件 1002）\norvane 无法连接或登录邮箱")) << texts[1];
  EXPECT_TRUE(texts[2].starts_with("orvane 恢复正常\n此前报告的问题（事件 1001、1002）已不再出现")) << texts[2];
  for (const std::string& text : texts) {
    EXPECT_NE(text.find(fmt::format("\n工作文件夹: {}\n", shown_path(work_.path()))), std::string::npos) << text;
    EXPECT_NE(text.find("\n主机: "), std::string::npos) << text;
  }
  const std::vector<std::string> log = read_log_messages(work_.path());
  EXPECT_EQ(std::count(log.begin(), log.end(), "已发送到钉钉机器人: 事件 1002"), 1);
  EXPECT_EQ(
      std::count(log.begin(), log.end(), "事件 1002 已发送到钉钉机器人，问题仍在；静默期（240 分钟）内不再重复发送"),
      2);
}

// Files parked while their folder cannot be used keep the problem open: a
// pass that leaves them waiting announces no recovery, the pass that
// delivers them does.
TEST_F(ChatAlertsRun, NoRecoveryWhileFilesWaitForTheirFolder) {
  ConfigDocument document = config(dovecot_->password(), robot_url());
  document["email_filters"][0]["directory"] = "blocked/filed";
  document["deliver_parked"] = true;
  write_file(work_.path() / "blocked", "a file where the folder should be");
  dovecot_->seed(invoice_message("invoice.pdf", kPdf));
  EXPECT_EQ(run(document), 0);
  EXPECT_EQ(run(document), 0);
  std::filesystem::remove(work_.path() / "blocked");
  EXPECT_EQ(run(document), 0);

  const std::vector<std::string> texts = received();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_TRUE(texts[0].starts_with("orvane 警告（事件 2002）")) << texts[0];
  EXPECT_TRUE(texts[1].starts_with("orvane 恢复正常")) << texts[1];
  EXPECT_TRUE(std::filesystem::is_directory(work_.path() / "blocked" / "filed"));
}

// Alerts that cannot work stop the run before the mailbox is touched, as a
// missing password does, and the refusal quotes neither the address nor the
// secret: a plain http address (the key would travel in clear), a protected
// secret this account cannot open.
TEST_F(ChatAlertsRun, AlertsThatCannotWorkStopTheRun) {
  struct Case {
    const char* name;
    std::function<void(ConfigDocument&)> spoil;
    std::string begins;
  };
  const Case cases[] = {
      {"plain http",
       [](ConfigDocument& alerts) {
         alerts["webhook_url"] = alerts["webhook_url"].get<std::string>().replace(0, 5, "http");
       },
       "错误：提醒配置错误: alerts.webhook_url 必须是 https:// 开头的地址（机器人的密钥在地址中传送，不能不加密），"
       "程序退出"},
      {"secret protected elsewhere",
       [](ConfigDocument& alerts) { alerts["secret_protected"] = "AQAAANCMnd8BFdERjHoAwE"; },
       "错误：无法解密 alerts.secret_protected: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigDocument document = config(dovecot_->password(), robot_url());
    c.spoil(document["alerts"]);
    EXPECT_EQ(run(document), 1);
    const std::vector<std::string> log = read_log_messages(work_.path());
    ASSERT_FALSE(log.empty());
    EXPECT_TRUE(log.back().starts_with(c.begins)) << log.back();
    EXPECT_TRUE(log.back().ends_with("程序退出")) << log.back();
  }
  EXPECT_TRUE(robot_.requests().empty());
}

}  // namespace
}  // namespace orvane
