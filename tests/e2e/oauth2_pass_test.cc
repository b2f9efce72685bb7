// Whole passes of the loopback program that log in with OAuth2: a real
// Dovecot whose oauth2 passdb asks a local HTTPS token server about each
// token, the program asking that server for its tokens.
#include <algorithm>
#include <atomic>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "auth/access_token.h"
#include "config/build_constants.h"
#include "config/config_document.h"
#include "platform/private_file.h"
#include "support/dovecot_server.h"
#include "support/loopback_run.h"
#include "support/program_run.h"
#include "support/scripted_imap_server.h"
#include "support/temp_dir.h"
#include "support/test_certificates.h"
#include "support/token_server.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using namespace ::orvane::test_support;
using Lines = std::vector<std::string>;

bool has_line(const Lines& log, std::string_view wanted) {
  return std::find(log.begin(), log.end(), wanted) != log.end();
}

bool has_line_starting(const Lines& log, std::string_view start) {
  return std::any_of(log.begin(), log.end(), [&](const std::string& line) { return line.starts_with(start); });
}

class OAuth2Pass : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!dovecot_can_run()) GTEST_SKIP() << kDovecotNeedsRoot;
    dovecot_.emplace(DovecotServer::Options{.user = std::string(EMAIL),
                                            .oauth2_introspection_url = tokens_.url("/introspect")});
    dovecot_->seed("From: someone@example.test\r\nSubject: hello\r\n\r\nnothing to file\r\n");
  }

  ConfigDocument config(std::string_view flow) const {
    ConfigDocument oauth2{{"provider", "custom"},
                          {"flow", flow},
                          {"client_id", "orvane-test-app"},
                          {"token_url", tokens_.url("/token")}};
    if (flow == "client_credentials") oauth2["client_secret"] = "app-secret~1234";
    return ConfigDocument{{"oauth2", oauth2}};
  }

  RunOutcome run(const ConfigDocument& config) {
    program_ = install_program(install_.path(), config.dump());
    ProgramResult result = run_program(program_.executable, {}, work_.path(), std::chrono::seconds(60),
                                       loopback_environment(dovecot_->port()));
    RunOutcome outcome;
    outcome.program = std::move(result);
    if (fs::exists(work_ / "orvane.log")) outcome.log = read_log_messages(work_.path());
    fs::remove(work_ / "orvane.log");
    return outcome;
  }

  // Every line of the run, standard error included: no secret may be in it.
  void expect_no_secret(const RunOutcome& outcome, const std::vector<std::string>& secrets) const {
    for (const std::string& secret : secrets) {
      EXPECT_EQ(outcome.program.standard_error.find(secret), std::string::npos) << secret;
      for (const std::string& line : outcome.log) EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
  }

  TrustTestCa trust_;
  TokenServer tokens_;
  std::optional<DovecotServer> dovecot_;
  TempDir install_{"orvane-install"};
  TempDir work_{"orvane-work"};
  InstalledProgram program_;
};

TEST_F(OAuth2Pass, AppOnlyPassLogsInAndTheNextReusesTheToken) {
  const RunOutcome first = run(config("client_credentials"));
  EXPECT_EQ(first.program.exit_status, 0) << first.program.standard_error;
  EXPECT_TRUE(has_line(first.log, "邮箱登录成功！")) << first.program.standard_error << dovecot_->server_log();
  EXPECT_TRUE(has_line(first.log, "已获取访问令牌，有效期 3600 秒"));
  EXPECT_TRUE(dovecot_->inbox().at(0).seen());
  EXPECT_TRUE(fs::exists(install_ / std::string(TOKEN_CACHE_FILE)));

  dovecot_->reset_flags();
  const RunOutcome second = run(config("client_credentials"));
  EXPECT_TRUE(has_line(second.log, "邮箱登录成功！")) << second.program.standard_error;
  EXPECT_TRUE(has_line_starting(second.log, "使用缓存的访问令牌（"));
  EXPECT_EQ(tokens_.token_requests().size(), 1u);
  expect_no_secret(first, {"app-secret~1234"});
  expect_no_secret(second, {"app-secret~1234"});
}

TEST_F(OAuth2Pass, ARefusedTokenFailsThePassAndIsNotOfferedAgain) {
  run(config("client_credentials"));
  tokens_.revoke_access_tokens();
  const RunOutcome refused = run(config("client_credentials"));
  EXPECT_TRUE(has_line_starting(refused.log, "连接邮箱失败: OAuth2 登录失败 (XOAUTH2): NO [AUTHENTICATIONFAILED]"))
      << refused.program.standard_error;

  // The next pass asks for a new token instead of the one refused.
  const RunOutcome next = run(config("client_credentials"));
  EXPECT_TRUE(has_line(next.log, "邮箱登录成功！")) << next.program.standard_error;
  EXPECT_EQ(tokens_.token_requests().size(), 2u);
}

TEST_F(OAuth2Pass, RefreshTokenPassStoresTheRotatedToken) {
  if (programs_run_under_wine()) GTEST_SKIP() << "the refresh token is stored with DPAPI there";
  const std::string original = tokens_.issue_refresh_token();
  fs::create_directories(install_.path());
  write_private_file(install_ / std::string(REFRESH_TOKEN_FILE), original);
  const RunOutcome pass = run(config("refresh_token"));
  EXPECT_TRUE(has_line(pass.log, "邮箱登录成功！")) << pass.program.standard_error;
  const std::string rotated = *read_private_file(install_ / std::string(REFRESH_TOKEN_FILE));
  EXPECT_TRUE(tokens_.refresh_token_live(rotated));
  EXPECT_FALSE(tokens_.refresh_token_live(original));
  expect_no_secret(pass, {original, rotated});

  // Revoked meanwhile (the user changed the password): the pass says what to do.
  fs::remove(install_ / std::string(TOKEN_CACHE_FILE));
  tokens_.revoke_refresh_tokens();
  const RunOutcome revoked = run(config("refresh_token"));
  EXPECT_TRUE(has_line_starting(revoked.log, "连接邮箱失败: 获取访问令牌失败: 令牌端点拒绝了请求 (HTTP 400): invalid_grant"))
      << revoked.program.standard_error;
  EXPECT_EQ(*read_private_file(install_ / std::string(REFRESH_TOKEN_FILE)), rotated);
}

TEST_F(OAuth2Pass, ARotatedRefreshTokenSurvivesCtrlCWhileItsAnswerTravels) {
  if (programs_run_under_wine()) GTEST_SKIP() << "the refresh token is stored with DPAPI there";
  std::atomic<const RunningProgram*> running{nullptr};
  // The server has retired the old token when Ctrl+C comes: losing the
  // answer now would leave no working token at all.
  TokenServer rotating({.before_token_answer = [&] {
    if (const RunningProgram* program = running.load()) program->interrupt();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }});
  const std::string original = rotating.issue_refresh_token();
  ConfigDocument settings = config("refresh_token");
  settings["oauth2"]["token_url"] = rotating.url("/token");
  program_ = install_program(install_.path(), settings.dump());
  write_private_file(install_ / std::string(REFRESH_TOKEN_FILE), original);
  RunningProgram program(program_.executable, {}, work_.path(), loopback_environment(dovecot_->port()));
  running = &program;
  const ProgramResult result = program.finish();
  running = nullptr;
  const Lines log = read_log_messages(work_.path());
  EXPECT_TRUE(has_line(log, "已保存提供方更新的刷新令牌")) << result.standard_error;
  const std::string stored = *read_private_file(install_ / std::string(REFRESH_TOKEN_FILE));
  EXPECT_TRUE(rotating.refresh_token_live(stored)) << result.standard_error;
  EXPECT_FALSE(rotating.refresh_token_live(original));
  EXPECT_FALSE(has_line(log, "邮箱登录成功！"));
}

TEST_F(OAuth2Pass, TokenServerDownOrBadSettingsGiveOneClearLine) {
  ConfigDocument down = config("client_credentials");
  down["oauth2"]["token_url"] = fmt::format("https://localhost:{}/token", free_tcp_port());
  const RunOutcome unreachable = run(down);
  EXPECT_TRUE(has_line_starting(unreachable.log, fmt::format("连接邮箱失败: 获取访问令牌失败: 无法访问 {}: ",
                                                             down["oauth2"]["token_url"].get<std::string>())))
      << unreachable.program.standard_error;

  ConfigDocument plain = config("client_credentials");
  plain["oauth2"]["token_url"] = "http://localhost/token";
  const RunOutcome refused = run(plain);
  EXPECT_EQ(refused.program.exit_status, 1);
  EXPECT_TRUE(has_line_starting(refused.log, "错误：OAuth2 配置错误: oauth2.token_url 必须是 https:// 开头的地址"))
      << refused.program.standard_error;
  EXPECT_TRUE(tokens_.token_requests().empty());
}

}  // namespace
}  // namespace orvane
