// Whole passes of the loopback program that log in with OAuth2: a real
// Dovecot whose oauth2 passdb asks a local HTTPS token server about each
// token, the program asking that server for its tokens.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <optional>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "auth/access_token.h"
#include "constants/build_constants.h"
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

// What a browser gets back from a plain http:// address on this host: the
// status code and the body; status 0 when nothing answered.
struct BrowserAnswer {
  int status = 0;
  std::string body;
};

constexpr std::string_view kRedirectScheme = "http://127.0.0.1:";

// A connection to the port of a redirect address on this host, the socket
// waiting at most 60 s for what comes back, as a browser would; -1 when none
// could be made.
int connect_to(const std::string& address) {
  const std::size_t slash = address.find('/', kRedirectScheme.size());
  const int port = std::stoi(address.substr(kRedirectScheme.size(), slash - kRedirectScheme.size()));
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(static_cast<std::uint16_t>(port));
  peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval limit{60, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0) return fd;
  ::close(fd);
  return -1;
}

BrowserAnswer browse(const std::string& address) {
  if (!address.starts_with(kRedirectScheme)) return {};
  const std::size_t slash = address.find('/', kRedirectScheme.size());
  const std::string target = slash == std::string::npos ? "/" : address.substr(slash);
  const int fd = connect_to(address);
  BrowserAnswer answer;
  if (fd >= 0) {
    const std::string request =
        fmt::format("GET {} HTTP/1.1\r\nHost: {}\r\nAccept: text/html\r\n\r\n", target, address.substr(7, slash - 7));
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
      std::string response;
      char buffer[4096];
      for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        response.append(buffer, static_cast<std::size_t>(n));
      if (response.starts_with("HTTP/1.1 ") && response.size() > 12) {
        answer.status = std::stoi(response.substr(9, 3));
        const std::size_t body = response.find("\r\n\r\n");
        if (body != std::string::npos) answer.body = response.substr(body + 4);
      }
    }
    ::close(fd);
  }
  return answer;
}

class OAuth2Pass : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!dovecot_can_run()) GTEST_SKIP() << kDovecotNeedsRoot;
    dovecot_.emplace(
        DovecotServer::Options{.user = std::string(EMAIL), .oauth2_introspection_url = tokens_.url("/introspect")});
    dovecot_->seed("From: someone@example.test\r\nSubject: hello\r\n\r\nnothing to file\r\n");
  }

  ConfigDocument config(std::string_view flow) const {
    ConfigDocument oauth2{
        {"provider", "custom"}, {"flow", flow}, {"client_id", "orvane-test-app"}, {"token_url", tokens_.url("/token")}};
    if (flow == "client_credentials") oauth2["client_secret"] = "app-secret~1234";
    if (flow == "refresh_token") oauth2["device_code_url"] = tokens_.url("/devicecode");
    return ConfigDocument{{"oauth2", oauth2},
                          {"email_filters", {{{"sender", "billing@supplier.example"}, {"keywords", {"invoice"}}}}}};
  }

  // The one-time consent as the task's account does it: orvane-replay
  // --authorize with the installed configuration, the token server approving
  // the device code on its second poll. The refresh token lands in the
  // working folder as the platform keeps it (DPAPI under Wine), which only
  // the program itself can read; the test follows it through the requests.
  void consent(const ConfigDocument& config) {
    program_ = install_program(install_.path(), config.dump());
    const ProgramResult result =
        run_program(replay_program(), {"--config", shown_path(install_ / "email_config.json"), "--authorize"},
                    work_.path(), std::chrono::seconds(60));
    ASSERT_EQ(result.exit_status, 0) << result.standard_error << result.standard_output;
    ASSERT_TRUE(fs::exists(work_ / std::string(kRefreshTokenFile))) << result.standard_output;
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
  EXPECT_TRUE(fs::exists(work_ / std::string(kTokenCacheFile)));

  dovecot_->reset_flags();
  const RunOutcome second = run(config("client_credentials"));
  EXPECT_TRUE(has_line(second.log, "邮箱登录成功！")) << second.program.standard_error;
  EXPECT_TRUE(has_line_starting(second.log, "使用缓存的访问令牌（"));
  EXPECT_EQ(tokens_.token_requests().size(), 1u);
  expect_no_secret(first, {"app-secret~1234"});
  expect_no_secret(second, {"app-secret~1234"});
}

// A token revoked between passes (a password change, an administrator's
// sign-out of every session) costs no failed pass: the server's refusal of
// the cached token brings one new token and a second login, in the same pass.
TEST_F(OAuth2Pass, ARevokedCachedTokenIsRenewedWithinThePass) {
  run(config("client_credentials"));
  ASSERT_EQ(tokens_.token_requests().size(), 1u);
  tokens_.revoke_access_tokens();
  dovecot_->reset_flags();
  const RunOutcome renewed = run(config("client_credentials"));
  EXPECT_EQ(renewed.program.exit_status, 0) << renewed.program.standard_error;
  EXPECT_TRUE(has_line_starting(renewed.log, "使用缓存的访问令牌（")) << renewed.program.standard_error;
  EXPECT_TRUE(has_line_starting(
      renewed.log, "服务器拒绝了缓存的访问令牌，重新获取: OAuth2 登录失败 (XOAUTH2): NO [AUTHENTICATIONFAILED]"))
      << renewed.program.standard_error;
  EXPECT_TRUE(has_line(renewed.log, "邮箱登录成功！")) << renewed.program.standard_error;
  EXPECT_FALSE(has_line_starting(renewed.log, "连接邮箱失败"));
  EXPECT_TRUE(dovecot_->inbox().at(0).seen());
  EXPECT_EQ(tokens_.token_requests().size(), 2u);

  // A token just fetched that the server refuses is no reason to ask again:
  // one request, and the pass fails with the server's words.
  TokenServer foreign({.user = "someone@else.test"});
  ConfigDocument elsewhere = config("client_credentials");
  elsewhere["oauth2"]["token_url"] = foreign.url("/token");
  const RunOutcome refused = run(elsewhere);
  EXPECT_NE(refused.program.exit_status, 0);
  EXPECT_TRUE(has_line_starting(refused.log, "连接邮箱失败: OAuth2 登录失败 (XOAUTH2): NO [AUTHENTICATIONFAILED]"))
      << refused.program.standard_error;
  EXPECT_FALSE(has_line_starting(refused.log, "服务器拒绝了缓存的访问令牌"));
  EXPECT_EQ(foreign.token_requests().size(), 1u);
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
    std::string verification_uri = {};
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
      // The provider's text reaches the terminal: its escape sequences are
      // shown, not obeyed.
      {"escapes in the provider's text", "refresh_token", "orvane-test-app", std::nullopt, 0,
       "打开 https://localhost/device\\x1B]0;owned\\x07\\x1B[2J，输入代码 ORVN-TEST",
       "https://localhost/device\x1b]0;owned\x07\x1b[2J"},
      {"a token answer nested 100,000 deep", "refresh_token", "orvane-test-app",
       TokenServer::Answer{200, std::string(100000, '[') + std::string(100000, ']')}, 1,
       "授权失败: 令牌端点的回答 (HTTP 200，application/json; charset=utf-8，200000 字节) 不是可用的 JSON: JSON "
       "嵌套超过 32 层"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir install("orvane-install");
    TokenServer tokens({.verification_uri = c.verification_uri});
    if (c.token_answer) tokens.answer_token_requests(*c.token_answer);
    ConfigDocument settings = config(c.flow);
    settings["oauth2"]["client_id"] = c.client_id;
    settings["oauth2"]["token_url"] = tokens.url("/token");
    settings["oauth2"]["device_code_url"] = tokens.url("/devicecode");
    install_program(install.path(), settings.dump());
    fs::remove(work_ / std::string(kRefreshTokenFile));
    // A cached token of whoever consented before is not the new account's.
    write_file(work_ / std::string(kTokenCacheFile), "stale");
    const ProgramResult result =
        run_program(replay_program(), {"--config", shown_path(install / "email_config.json"), "--authorize"},
                    work_.path(), std::chrono::seconds(60));
    EXPECT_EQ(result.exit_status, c.exit_status) << result.standard_error;
    const std::string& said = c.exit_status == 0 ? result.standard_output : result.standard_error;
    EXPECT_NE(said.find(fmt::format(fmt::runtime(c.said), tokens.port())), std::string::npos) << said;
    EXPECT_EQ(result.standard_output.find('\x1b'), std::string::npos);
    EXPECT_EQ(result.standard_error.find('\x1b'), std::string::npos);
    EXPECT_EQ(fs::exists(work_ / std::string(kRefreshTokenFile)), c.exit_status == 0);
    EXPECT_EQ(fs::exists(work_ / std::string(kTokenCacheFile)), c.exit_status != 0);
    EXPECT_FALSE(fs::exists(install / std::string(kRefreshTokenFile)));
  }
}

// The one-time consent in a browser on this computer, as Google has it:
// the test reads the address orvane-replay --authorize shows, consents at
// the token server and follows the redirect back as the browser would.
// Requests that are not this consent's redirect are turned away without
// ending the wait; the consented refresh token then serves a real pass.
TEST_F(OAuth2Pass, BrowserConsentStoresTheRefreshTokenOrSaysWhyNot) {
  enum class Visit {
    idle_connections,
    favicon,
    without_state,
    forged_state,
    consented,
    declined,
    made_up_code,
    ctrl_c
  };
  struct Step {
    Visit visit;
    int status;  // the page's HTTP status; 0 for Ctrl+C
    const char* page;
  };
  struct Case {
    const char* name;
    const char* provider;
    std::vector<Step> steps;
    int exit_status;
    const char* said;  // on standard output when it worked, else on standard error
  };
  const Case cases[] = {
      {"consented", "google", {{Visit::consented, 200, "授权完成"}}, 0, "授权完成，刷新令牌已保存"},
      {"custom provider with an authorisation address",
       "custom",
       {{Visit::consented, 200, "授权完成"}},
       0,
       "授权完成，刷新令牌已保存"},
      {"other requests first",
       "google",
       {{Visit::favicon, 404, "Not found"},
        {Visit::without_state, 400, "state 不符"},
        {Visit::forged_state, 400, "state 不符"},
        {Visit::consented, 200, "授权完成"}},
       0,
       "收到一个 state 不符的请求，已拒绝；继续等待"},
      // A browser opens connections ahead of need that never carry a
      // request: however many, they must not hold back the redirect.
      {"silent connections first",
       "google",
       {{Visit::idle_connections, 0, ""}, {Visit::consented, 200, "授权完成"}},
       0,
       "授权完成，刷新令牌已保存"},
      {"declined", "google", {{Visit::declined, 200, "授权没有完成"}}, 1, "授权失败: 用户拒绝了授权"},
      {"code refused",
       "google",
       {{Visit::made_up_code, 200, "授权码换取令牌失败"}},
       1,
       "授权失败: 令牌端点拒绝了请求 (HTTP 400): invalid_grant"},
      {"Ctrl+C while waiting", "google", {{Visit::ctrl_c, 0, ""}}, 2, "已中断"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(work_ / std::string(kRefreshTokenFile));
    ConfigDocument settings{{"oauth2",
                             {{"provider", c.provider},
                              {"flow", "refresh_token"},
                              {"client_id", "orvane-test-app"},
                              {"token_url", tokens_.url("/token")},
                              {"authorize_url", tokens_.url("/authorize")}}}};
    if (std::string_view(c.provider) == "custom") settings["oauth2"]["scope"] = "mail offline_access";
    settings["email_filters"] = config("refresh_token")["email_filters"];
    program_ = install_program(install_.path(), settings.dump());
    RunningProgram consent(replay_program(), {"--config", shown_path(install_ / "email_config.json"), "--authorize"},
                           work_.path());
    const std::string address = consent.wait_for_output_line(tokens_.url("/authorize"));
    ASSERT_FALSE(address.empty());
    const std::map<std::string, std::string> query = parse_form(address.substr(address.find('?') + 1));
    EXPECT_EQ(query.at("access_type"), "offline");
    EXPECT_EQ(query.at("prompt"), "consent");
    EXPECT_EQ(query.at("scope"),
              std::string_view(c.provider) == "google" ? "https://mail.google.com/" : "mail offline_access");
    EXPECT_EQ(query.at("code_challenge").size(), 43u);
    const std::string back = query.at("redirect_uri");
    EXPECT_TRUE(back.starts_with("http://127.0.0.1:")) << back;
    const std::string state = query.at("state");
    std::vector<int> idle;
    for (const Step& step : c.steps) {
      std::string visited;
      switch (step.visit) {
        case Visit::idle_connections:
          // More than the old one-at-a-time wait of 5 s each could take
          // before a browser's 60 s ran out.
          for (int i = 0; i < 14; ++i) idle.push_back(connect_to(back));
          continue;
        case Visit::favicon:
          visited = back + "favicon.ico";
          break;
        case Visit::without_state:
          visited = back + "?code=ac-made-up";
          break;
        case Visit::forged_state: {
          const std::string approved = tokens_.approve(address);
          visited = approved.substr(0, approved.find("&state=")) + "&state=forged";
          break;
        }
        case Visit::consented:
          visited = tokens_.approve(address);
          break;
        case Visit::declined:
          visited = back + "?error=access_denied&state=" + state;
          break;
        case Visit::made_up_code:
          visited = back + "?code=ac-made-up&state=" + state;
          break;
        case Visit::ctrl_c:
          consent.interrupt();
          continue;
      }
      const BrowserAnswer page = browse(visited);
      EXPECT_EQ(page.status, step.status) << visited;
      EXPECT_NE(page.body.find(step.page), std::string::npos) << page.body;
    }
    for (const int fd : idle) {
      if (fd >= 0) ::close(fd);
    }
    const ProgramResult result = consent.finish();
    EXPECT_EQ(result.exit_status, c.exit_status) << result.standard_error << result.standard_output;
    const std::string& said = c.exit_status == 0 ? result.standard_output : result.standard_error;
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    EXPECT_EQ(fs::exists(work_ / std::string(kRefreshTokenFile)), c.exit_status == 0);
    if (c.exit_status != 0) continue;
    const auto exchange = tokens_.token_requests().back();
    EXPECT_EQ(exchange.at("grant_type"), "authorization_code");
    EXPECT_EQ(exchange.at("redirect_uri"), back);

    dovecot_->reset_flags();
    const RunOutcome pass = run(settings);
    EXPECT_TRUE(has_line(pass.log, "邮箱登录成功！")) << pass.program.standard_error << dovecot_->server_log();
    fs::remove(work_ / std::string(kTokenCacheFile));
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
  fs::remove(work_ / std::string(kTokenCacheFile));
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
  fs::remove(work_ / std::string(kTokenCacheFile));
  const std::string stored = read_file(work_ / std::string(kRefreshTokenFile));
  tokens_.revoke_refresh_tokens();
  const RunOutcome revoked = run(config("refresh_token"));
  EXPECT_TRUE(
      has_line_starting(revoked.log, "连接邮箱失败: 获取访问令牌失败: 令牌端点拒绝了请求 (HTTP 400): invalid_grant"))
      << revoked.program.standard_error;
  EXPECT_EQ(read_file(work_ / std::string(kRefreshTokenFile)), stored);
}

// Earlier versions kept the token files beside the configuration, in the
// program folder that the task's account may only read: a pass moves them
// into the working folder once, and never over a file already there.
TEST_F(OAuth2Pass, TokenFilesBesideTheConfigurationAreMovedOnce) {
  ASSERT_NO_FATAL_FAILURE(consent(config("refresh_token")));
  fs::rename(work_ / std::string(kRefreshTokenFile), install_ / std::string(kRefreshTokenFile));
  const auto moved_line = [](const std::string& line) {
    return line.starts_with("已把 ") &&
           line.find(std::string(kRefreshTokenFile) + " 移到工作文件夹: ") != std::string::npos;
  };

  const RunOutcome first = run(config("refresh_token"));
  EXPECT_EQ(std::count_if(first.log.begin(), first.log.end(), moved_line), 1) << first.program.standard_error;
  EXPECT_TRUE(has_line(first.log, "邮箱登录成功！")) << first.program.standard_error;
  EXPECT_FALSE(fs::exists(install_ / std::string(kRefreshTokenFile)));
  EXPECT_TRUE(fs::exists(work_ / std::string(kRefreshTokenFile)));
  EXPECT_TRUE(fs::exists(work_ / std::string(kTokenCacheFile)));
  EXPECT_FALSE(fs::exists(install_ / std::string(kTokenCacheFile)));

  // A file left in the old place later is not taken over the live one.
  write_file(install_ / std::string(kRefreshTokenFile), "stale");
  fs::remove(work_ / std::string(kTokenCacheFile));
  const RunOutcome second = run(config("refresh_token"));
  EXPECT_EQ(std::count_if(second.log.begin(), second.log.end(), moved_line), 0);
  EXPECT_TRUE(has_line(second.log, "邮箱登录成功！")) << second.program.standard_error;
  EXPECT_EQ(read_file(install_ / std::string(kRefreshTokenFile)), "stale");
}

// A token endpoint, a proxy or a login page that answers with something
// else than the token's JSON: one clear line, nothing of the answer quoted
// (it may echo the form), no secret in any encoding, no crash however deep.
TEST_F(OAuth2Pass, AnUnusableTokenAnswerIsDescribedWithoutItsBody) {
  struct Case {
    const char* name;
    TokenServer::Answer answer;
    std::string said;
  };
  const Case cases[] = {
      {"a login page echoing the form",
       {.status = 200, .body = "<html><body>Sign in again: ", .content_type = "text/html", .echo_form = true},
       "连接邮箱失败: 获取访问令牌失败: 令牌端点的回答 (HTTP 200，text/html，"},
      {"a proxy's plain text",
       {.status = 502, .body = "upstream said: ", .content_type = "text/plain", .echo_form = true},
       "连接邮箱失败: 获取访问令牌失败: 令牌端点的回答 (HTTP 502，text/plain，"},
      {"JSON nested 100,000 deep",
       {.body = R"({"access_token":"at-1","expires_in":)" + std::string(100000, '[') + std::string(100000, ']') + "}"},
       "连接邮箱失败: 获取访问令牌失败: 令牌端点的回答 (HTTP 200，application/json; charset=utf-8，200037 字节) "
       "不是可用的 JSON: JSON 嵌套超过 32 层"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tokens_.answer_token_requests(c.answer);
    const RunOutcome failed = run(config("client_credentials"));
    EXPECT_NE(failed.program.exit_status, 0);
    EXPECT_TRUE(has_line_starting(failed.log, c.said)) << failed.program.standard_error;
    EXPECT_FALSE(has_line_starting(failed.log, "邮箱登录成功"));
    expect_no_secret(failed, {"app-secret~1234", "app-secret%7E1234", "grant_type", "<html>"});
  }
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
  fs::remove(work_ / std::string(kTokenCacheFile));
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
    EXPECT_FALSE(fs::exists(work_ / std::string(kTokenCacheFile)));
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
