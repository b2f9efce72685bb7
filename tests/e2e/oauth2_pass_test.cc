// Whole passes of the loopback program that log in with OAuth2: a real
// Dovecot whose oauth2 passdb asks a local HTTPS token server about each
// token, the program asking that server for its tokens.
#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "auth/access_token.h"
#include "config/build_constants.h"
#include "config/config_document.h"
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
    if (flow == "refresh_token") oauth2["device_code_url"] = tokens_.url("/devicecode");
    return ConfigDocument{{"oauth2", oauth2}};
  }

  // The one-time consent as the task's account does it: orvane-replay
  // --authorize with the installed configuration, the token server approving
  // the device code on its second poll. The refresh token lands beside the
  // configuration as the platform keeps it (DPAPI under Wine), which only
  // the program itself can read; the test follows it through the requests.
  void consent(const ConfigDocument& config) {
    program_ = install_program(install_.path(), config.dump());
    const ProgramResult result =
        run_program(replay_program(), {"--config", shown_path(install_ / "email_config.json"), "--authorize"},
                    work_.path(), std::chrono::seconds(60));
    ASSERT_EQ(result.exit_status, 0) << result.standard_error << result.standard_output;
    ASSERT_TRUE(fs::exists(install_ / std::string(REFRESH_TOKEN_FILE))) << result.standard_output;
  }

  // The refresh token that the last request to `server` offered.
  static std::string last_offered_refresh_token(const TokenServer& server) {
    const auto requests = server.token_requests();
    if (requests.empty() || !requests.back().contains("refresh_token")) return {};
    return requests.back().at("refresh_token");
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

// The one-time consent by device code, as orvane-replay --authorize runs it
// against the token server: what it shows, what it keeps, and one clear line
// for each way it can fail, nothing stored then.
TEST_F(OAuth2Pass, AuthorizeStoresTheRefreshTokenOrSaysWhyNot) {
  struct Case {
    const char* name;
    std::string flow;
    std::string client_id;
    std::optional<TokenServer::Answer> token_answer;
    int exit_status;
    const char* said;  // on standard output when it worked, else on standard error; {} is the server's port
  };
  const Case cases[] = {
      {"consented", "refresh_token", "orvane-test-app", std::nullopt, 0,
       "请用浏览器（任何设备均可）打开 https://localhost:{}/device，输入代码 ORVN-TEST"},
      {"app-only needs none", "client_credentials", "orvane-test-app", std::nullopt, 1, "不需要授权"},
      {"unknown application", "refresh_token", "someone-else", std::nullopt, 1,
       "授权失败: 设备代码端点拒绝了请求 (HTTP 400): invalid_client"},
      {"declined", "refresh_token", "orvane-test-app", TokenServer::Answer{400, R"({"error":"access_denied"})"}, 1,
       "授权失败: 用户拒绝了授权"},
      {"no refresh token", "refresh_token", "orvane-test-app",
       TokenServer::Answer{200, R"({"access_token":"at-x","token_type":"Bearer","expires_in":3600})"}, 1,
       "授权失败: 提供方没有给出刷新令牌"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir install("orvane-install");
    TokenServer tokens;
    if (c.token_answer) tokens.answer_token_requests(*c.token_answer);
    ConfigDocument settings = config(c.flow);
    settings["oauth2"]["client_id"] = c.client_id;
    settings["oauth2"]["token_url"] = tokens.url("/token");
    settings["oauth2"]["device_code_url"] = tokens.url("/devicecode");
    install_program(install.path(), settings.dump());
    // A cached token of whoever consented before is not the new account's.
    write_file(install / std::string(TOKEN_CACHE_FILE), "stale");
    const ProgramResult result =
        run_program(replay_program(), {"--config", shown_path(install / "email_config.json"), "--authorize"},
                    work_.path(), std::chrono::seconds(60));
    EXPECT_EQ(result.exit_status, c.exit_status) << result.standard_error;
    const std::string& said = c.exit_status == 0 ? result.standard_output : result.standard_error;
    EXPECT_NE(said.find(fmt::format(fmt::runtime(c.said), tokens.port())), std::string::npos) << said;
    EXPECT_EQ(fs::exists(install / std::string(REFRESH_TOKEN_FILE)), c.exit_status == 0);
    EXPECT_EQ(fs::exists(install / std::string(TOKEN_CACHE_FILE)), c.exit_status != 0);
  }
}

TEST_F(OAuth2Pass, RefreshTokenPassStoresTheRotatedToken) {
  ASSERT_NO_FATAL_FAILURE(consent(config("refresh_token")));
  const RunOutcome pass = run(config("refresh_token"));
  EXPECT_TRUE(has_line(pass.log, "邮箱登录成功！")) << pass.program.standard_error << dovecot_->server_log();
  EXPECT_TRUE(has_line(pass.log, "已保存提供方更新的刷新令牌"));
  const std::string consented = last_offered_refresh_token(tokens_);
  ASSERT_FALSE(consented.empty());
  EXPECT_FALSE(tokens_.refresh_token_live(consented));

  // The next pass that must ask offers the token handed back, which works.
  fs::remove(install_ / std::string(TOKEN_CACHE_FILE));
  dovecot_->reset_flags();
  const RunOutcome next = run(config("refresh_token"));
  EXPECT_TRUE(has_line(next.log, "邮箱登录成功！")) << next.program.standard_error;
  const std::string rotated = last_offered_refresh_token(tokens_);
  EXPECT_NE(rotated, consented);
  EXPECT_FALSE(rotated.empty());
  expect_no_secret(pass, {consented, rotated});
  expect_no_secret(next, {consented, rotated});

  // Revoked meanwhile (the user changed the password): the pass says what to
  // do, and the stored token stays as it was.
  fs::remove(install_ / std::string(TOKEN_CACHE_FILE));
  const std::string stored = read_file(install_ / std::string(REFRESH_TOKEN_FILE));
  tokens_.revoke_refresh_tokens();
  const RunOutcome revoked = run(config("refresh_token"));
  EXPECT_TRUE(has_line_starting(revoked.log, "连接邮箱失败: 获取访问令牌失败: 令牌端点拒绝了请求 (HTTP 400): invalid_grant"))
      << revoked.program.standard_error;
  EXPECT_EQ(read_file(install_ / std::string(REFRESH_TOKEN_FILE)), stored);
}

TEST_F(OAuth2Pass, ARotatedRefreshTokenSurvivesCtrlCWhileItsAnswerTravels) {
  std::atomic<const RunningProgram*> running{nullptr};
  // The server has retired the old token when Ctrl+C comes: losing the
  // answer now would leave no working token at all.
  TokenServer rotating({.before_token_answer = [&] {
    if (const RunningProgram* program = running.load()) program->interrupt();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }});
  ConfigDocument settings = config("refresh_token");
  settings["oauth2"]["token_url"] = rotating.url("/token");
  settings["oauth2"]["device_code_url"] = rotating.url("/devicecode");
  ASSERT_NO_FATAL_FAILURE(consent(settings));
  const std::size_t consent_requests = rotating.token_requests().size();
  {
    RunningProgram program(program_.executable, {}, work_.path(), loopback_environment(dovecot_->port()));
    running = &program;
    const ProgramResult result = program.finish();
    running = nullptr;
    const Lines log = read_log_messages(work_.path());
    EXPECT_TRUE(has_line(log, "已保存提供方更新的刷新令牌")) << result.standard_error;
    EXPECT_FALSE(has_line(log, "邮箱登录成功！"));
    fs::remove(work_ / "orvane.log");
  }
  ASSERT_EQ(rotating.token_requests().size(), consent_requests + 1);
  const std::string interrupted = last_offered_refresh_token(rotating);
  EXPECT_FALSE(rotating.refresh_token_live(interrupted));

  // What the interrupted pass stored is the live successor: the next pass
  // that asks gets a token with it.
  fs::remove(install_ / std::string(TOKEN_CACHE_FILE));
  const RunOutcome next = run(settings);
  EXPECT_TRUE(has_line(next.log, "已获取访问令牌，有效期 3600 秒")) << next.program.standard_error;
  const std::string offered = last_offered_refresh_token(rotating);
  EXPECT_NE(offered, interrupted);
  EXPECT_FALSE(offered.empty());
}

TEST_F(OAuth2Pass, TokenServerDownOrBadSettingsGiveOneClearLine) {
  // Nothing listening, and a server whose certificate names another host:
  // the pass asks, fails with the address and sends no secret anywhere.
  TokenServer impostor({.certificate = TestCertificates::get().other_name()});
  const std::string unreachable_urls[] = {fmt::format("https://localhost:{}/token", free_tcp_port()),
                                          impostor.url("/token")};
  for (const std::string& url : unreachable_urls) {
    SCOPED_TRACE(url);
    ConfigDocument settings = config("client_credentials");
    settings["oauth2"]["token_url"] = url;
    const RunOutcome failed = run(settings);
    EXPECT_TRUE(has_line_starting(failed.log, fmt::format("连接邮箱失败: 获取访问令牌失败: 无法访问 {}: ", url)))
        << failed.program.standard_error;
    EXPECT_FALSE(fs::exists(install_ / std::string(TOKEN_CACHE_FILE)));
  }
  EXPECT_TRUE(impostor.token_requests().empty());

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
