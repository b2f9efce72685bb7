// Getting an access token from a local HTTPS token server, and keeping it
// and the refresh token in a folder of their own.
// Host-only: the token server serves TLS from POSIX sockets.
#include "auth/access_token.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/secrets.h"
#include "support/log_capture.h"
#include "support/scripted_imap_server.h"
#include "support/temp_dir.h"
#include "support/test_certificates.h"
#include "support/token_server.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using ::orvane::test_support::LogCapture;
using ::orvane::test_support::TempDir;
using ::orvane::test_support::TokenServer;
using Lines = std::vector<std::string>;

// Five seconds to connect and five to wait for a reply, so a server that hangs ends in a failure
// instead of a stalled test.
constexpr TokenRequestLimits kLimits{5s, 5s};

// Common ground for the token tests: the test CA is accepted for the local TLS servers, and a
// temporary folder holds the token cache and the refresh token. The framework builds a new fixture
// for each test, so no cached token leaks from one test into another. Within a test the calls
// share the folder and therefore the cache.
class AccessToken : public ::testing::Test {
 protected:
  // A complete client-credentials configuration aimed at the given server. Tests change a single
  // field of it, so that a different outcome can be put down to that field.
  Oauth2Settings app_only(const TokenServer& tokens) const {
    Oauth2Settings settings;
    settings.provider = Oauth2Provider::custom;
    settings.flow = Oauth2Flow::client_credentials;
    settings.client_id = "orvane-test-app";
    settings.client_secret = "app-secret~1234";
    settings.token_url = tokens.url("/token");
    settings.scope = "https://outlook.office365.com/.default";
    return settings;
  }
  // The same application with the refresh-token flow and no client secret, so the call depends on
  // the refresh token stored in the folder.
  Oauth2Settings delegated(const TokenServer& tokens) const {
    Oauth2Settings settings = app_only(tokens);
    settings.flow = Oauth2Flow::refresh_token;
    settings.client_secret.clear();
    return settings;
  }
  // Gives the text of the failure, or a marker when the call succeeds, so that a search for an
  // expected message fails visibly. Exceptions of other types are not caught and fail the test.
  std::string error_of(const Oauth2Settings& settings) const {
    try {
      obtain_access_token(settings, dir_.path(), kLimits);
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return "(no failure)";
  }

  ::orvane::test_support::TrustTestCa trust_;
  TempDir dir_{"orvane-tokens"};
};

TEST_F(AccessToken, AppOnlyTokenIsAskedForOnceAndCachedPrivately) {
  TokenServer tokens;
  LogCapture log;
  const auto first = obtain_access_token(app_only(tokens), dir_.path(), kLimits);
  // The same settings and folder as the first call, so the answer must come from the cache file:
  // two calls, one request.
  const auto second = obtain_access_token(app_only(tokens), dir_.path(), kLimits);
  EXPECT_EQ(first.value, second.value);
  EXPECT_FALSE(first.cached);
  EXPECT_TRUE(second.cached);
  // Fatal on purpose, since the next check indexes the first request.
  ASSERT_EQ(tokens.token_requests().size(), 1u);
  // The whole map is compared, so an extra field in the request fails the test just as a missing
  // one does.
  EXPECT_EQ(tokens.token_requests()[0],
            (std::map<std::string, std::string>{{"grant_type", "client_credentials"},
                                                {"client_id", "orvane-test-app"},
                                                {"client_secret", "app-secret~1234"},
                                                {"scope", "https://outlook.office365.com/.default"}}));
  // The first two lines belong to the first call and the last to the second, which logs no
  // request.
  EXPECT_EQ(log.lines(), (Lines{fmt::format("正在获取 OAuth2 访问令牌 (client_credentials): {}", tokens.url("/token")),
                                "已获取访问令牌，有效期 3600 秒", "使用缓存的访问令牌（59 分钟后过期）"}));
  struct stat status {};
  ASSERT_EQ(::stat((dir_ / std::string(kTokenCacheFile)).c_str(), &status), 0);
  // The mask drops the file type bits; 0600 lets the owner read and write and gives nobody else
  // access.
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  for (const std::string& line : log.lines()) EXPECT_EQ(line.find(first.value), std::string::npos) << line;
}

TEST_F(AccessToken, ATokenCloseToExpiryOrForOtherSettingsIsNotReused) {
  // 299 seconds is one short of the 300 that must remain, so the first token is already too close
  // to its end when the second call looks for it.
  TokenServer tokens({.expires_in = 299});  // under the five minutes' margin
  obtain_access_token(app_only(tokens), dir_.path(), kLimits);
  obtain_access_token(app_only(tokens), dir_.path(), kLimits);
  EXPECT_EQ(tokens.token_requests().size(), 2u);

  TokenServer other;
  // Caches a token from a server with the default lifetime. The next call finds it far from
  // expiry, so its request can only come from the changed scope.
  obtain_access_token(app_only(other), dir_.path(), kLimits);
  Oauth2Settings other_scope = app_only(other);
  other_scope.scope = "https://mail.example/.default";
  obtain_access_token(other_scope, dir_.path(), kLimits);
  EXPECT_EQ(other.token_requests().size(), 2u);

  // A damaged cache is only a reason to ask again.
  write_private_file(dir_ / std::string(kTokenCacheFile), "{not json");
  LogCapture log;
  EXPECT_NO_THROW(obtain_access_token(app_only(other), dir_.path(), kLimits));
  // Two requests from the settings above and one caused by the damaged cache.
  EXPECT_EQ(other.token_requests().size(), 3u);
  EXPECT_TRUE(log.lines().at(0).starts_with("访问令牌缓存无法使用，重新获取: ")) << log.lines().at(0);
}

TEST_F(AccessToken, TheRotatedRefreshTokenIsStoredAndUsedNextTime) {
  TokenServer tokens;
  const std::filesystem::path stored = dir_ / std::string(kRefreshTokenFile);
  const std::string original = tokens.issue_refresh_token();
  // Puts the refresh token where an authorization would have left it; the flow has nothing to
  // renew with otherwise.
  write_private_file(stored, original);

  LogCapture log;
  const std::string access = obtain_access_token(delegated(tokens), dir_.path(), kLimits).value;
  const std::string rotated = *read_private_file(stored);
  // The server retires the old token when it issues a new one. The file must therefore hold the
  // new one: keeping the original would leave nothing that can renew access.
  EXPECT_NE(rotated, original);
  EXPECT_FALSE(tokens.refresh_token_live(original));
  EXPECT_TRUE(tokens.refresh_token_live(rotated));
  EXPECT_EQ(tokens.token_requests().at(0).at("grant_type"), "refresh_token");
  EXPECT_EQ(tokens.token_requests().at(0).at("refresh_token"), original);
  EXPECT_EQ(log.lines().at(1), "已保存提供方更新的刷新令牌");
  // Both tokens are secrets, the retired one included, so neither may appear in a log line.
  for (const std::string& line : log.lines()) {
    EXPECT_EQ(line.find(original), std::string::npos) << line;
    EXPECT_EQ(line.find(rotated), std::string::npos) << line;
  }

  // Once the cached token is gone, the rotated refresh token works.
  std::filesystem::remove(dir_ / std::string(kTokenCacheFile));
  // A different access token shows that the server was asked again and that the answer did not
  // come from an earlier call.
  EXPECT_NE(obtain_access_token(delegated(tokens), dir_.path(), kLimits).value, access);
  EXPECT_EQ(tokens.token_requests().at(1).at("refresh_token"), rotated);
}

TEST_F(AccessToken, FailuresSayWhatToDoAndKeepTheStoredRefreshToken) {
  TokenServer tokens;
  const std::filesystem::path stored = dir_ / std::string(kRefreshTokenFile);

  // No refresh token has been stored yet, so the error has to send the reader to the authorization
  // step.
  EXPECT_NE(error_of(delegated(tokens)).find("请先以计划任务的账户运行一次 orvane-replay --authorize"),
            std::string::npos);

  const std::string revoked = tokens.issue_refresh_token();
  write_private_file(stored, revoked);
  // Revoked at the server while the file still holds it, so the refusal comes from the endpoint
  // and not from a missing file.
  tokens.revoke_refresh_tokens();
  std::string error = error_of(delegated(tokens));
  EXPECT_NE(error.find("invalid_grant"), std::string::npos) << error;
  EXPECT_NE(error.find("重新运行 orvane-replay --authorize"), std::string::npos) << error;
  // The error text may be shown or logged, so it must not quote the refresh token.
  EXPECT_EQ(error.find(revoked), std::string::npos) << error;
  // A refused renewal leaves the stored file as it was.
  EXPECT_EQ(*read_private_file(stored), revoked);

  Oauth2Settings wrong_secret = app_only(tokens);
  wrong_secret.client_secret = "not-the-secret";
  error = error_of(wrong_secret);
  EXPECT_NE(error.find("获取访问令牌失败: 令牌端点拒绝了请求 (HTTP 401): invalid_client - AADSTS7000215"),
            std::string::npos)
      << error;
  EXPECT_EQ(error.find("not-the-secret"), std::string::npos) << error;

  // Status 200 with valid JSON is not enough: without an access_token the call must fail. No
  // earlier call in this test succeeded, so no cached token can answer instead of the server.
  tokens.answer_token_requests({200, R"({"token_type":"Bearer","expires_in":3600})"});
  EXPECT_NE(error_of(app_only(tokens)).find("没有 access_token"), std::string::npos);
}

// Whoever can write the working folder can put anything at the cache's name.
// It is only ever a reason to ask again: never followed to another file,
// never waited on, never trusted for a time a token cannot live, and its
// bytes (which hold a token) never reach the log.
TEST_F(AccessToken, ACacheThatIsNotTheProgramsOwnIsOnlyAReasonToAskAgain) {
  TokenServer tokens;
  TempDir elsewhere("orvane-elsewhere");
  // Makes a genuine, usable cache in another folder. The link case points at it, so its contents
  // give no ground for refusal and only the link itself does.
  obtain_access_token(app_only(tokens), elsewhere.path(), kLimits);
  const std::filesystem::path cache = dir_ / std::string(kTokenCacheFile);
  // Matches the settings in flow, URL, client and scope, which leaves the expiry as the only
  // ground for refusal. Doubled braces are literal ones to fmt. The expiry is passed as text
  // because one of the values does not fit a signed 64-bit integer.
  const auto cache_json = [&](std::string_view expires_at) {
    return fmt::format(R"({{"for":"client_credentials {} orvane-test-app https://outlook.office365.com/.default",)"
                       R"("access_token":"at-secret-bytes","expires_at":{}}})",
                       tokens.url("/token"), expires_at);
  };
  // `make` puts something at the cache's name, and `said` is the part of the log line that must
  // give the reason, so a refusal on other grounds fails the case.
  struct Case {
    const char* name;
    std::function<void()> make;
    const char* said;
  };
  // Each case is built to meet one limit. The FIFO has no writer, so an ordinary blocking open
  // would hang. 30000 brackets stay below 65536 bytes and fail on depth, while 100000 spaces fail
  // on size. The two expiries are the largest signed and unsigned 64-bit values, where careless
  // arithmetic would overflow.
  const Case cases[] = {
      {"a link to a good cache",
       [&] { std::filesystem::create_symlink(elsewhere / std::string(kTokenCacheFile), cache); }, "不读取符号链接"},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(cache.c_str(), 0600), 0); }, "不是普通文件"},
      {"a folder", [&] { std::filesystem::create_directory(cache); }, "不是普通文件"},
      {"bytes that are not JSON", [&] { write_private_file(cache, "{at-secret-bytes"); }, "不是有效的 JSON（第 "},
      {"nested deep", [&] { write_private_file(cache, std::string(30000, '[') + "at-secret-bytes"); },
       "JSON 嵌套超过 32 层"},
      {"larger than a token file", [&] { write_private_file(cache, std::string(100000, ' ') + "at-secret-bytes"); },
       "超过 65536 字节"},
      {"an expiry no token lives to", [&] { write_private_file(cache, cache_json("9223372036854775807")); },
       "expires_at 超出令牌的最长有效期"},
      {"an expiry beyond every integer", [&] { write_private_file(cache, cache_json("18446744073709551615")); },
       "expires_at 超出令牌的最长有效期"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous round leaves a cache or an obstacle under this name, and creating a link or
    // FIFO over it would fail. remove_all also takes a folder, and removes a link without touching
    // its target.
    std::filesystem::remove_all(cache);
    c.make();
    LogCapture log;
    const auto token = obtain_access_token(app_only(tokens), dir_.path(), kLimits);
    // The call must still succeed, with a token fetched from the server.
    EXPECT_FALSE(token.cached);
    ASSERT_FALSE(log.lines().empty());
    EXPECT_TRUE(log.lines().at(0).starts_with("访问令牌缓存无法使用，重新获取: ")) << log.lines().at(0);
    EXPECT_NE(log.lines().at(0).find(c.said), std::string::npos) << log.lines().at(0);
    // Parser errors often quote their input, which is why the damaged texts carry these marker
    // bytes.
    for (const std::string& line : log.lines()) EXPECT_EQ(line.find("at-secret-bytes"), std::string::npos) << line;
  }
}

// Root running a check by hand renews the scheduled task's files: they stay
// the task account's, which could not read them otherwise.
TEST_F(AccessToken, ARewriteByRootKeepsTheFilesOwner) {
  // Giving a file to another account takes root, so the test is skipped elsewhere rather than
  // failed.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to own files as another account";
  constexpr uid_t kTaskAccount = 65534;
  TokenServer tokens;
  const std::filesystem::path stored = dir_ / std::string(kRefreshTokenFile);
  const std::filesystem::path cache = dir_ / std::string(kTokenCacheFile);
  write_private_file(stored, tokens.issue_refresh_token());
  // An empty object holds no token, so the call cannot be answered from the cache and has to
  // rewrite both files.
  write_private_file(cache, "{}");
  for (const auto& path : {stored, cache}) ASSERT_EQ(::chown(path.c_str(), kTaskAccount, kTaskAccount), 0);

  obtain_access_token(delegated(tokens), dir_.path(), kLimits);
  // Shows that a renewal took place; without one, unchanged owners would prove nothing.
  EXPECT_EQ(tokens.token_requests().size(), 1u);
  for (const auto& path : {stored, cache}) {
    SCOPED_TRACE(path.filename().string());
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    // A file created anew by root would belong to root, so owner, group and mode are checked on
    // both files after the rewrite.
    EXPECT_EQ(status.st_uid, kTaskAccount);
    EXPECT_EQ(status.st_gid, kTaskAccount);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
  }
}

// An account that cannot give files away would take another account's
// refresh token for good by renewing it: it is refused before the endpoint
// retires the token.
TEST_F(AccessToken, AnotherAccountsRefreshTokenIsNotRenewed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run as a second account";
  constexpr uid_t kOtherAccount = 65534;
  TokenServer tokens;
  const std::filesystem::path stored = dir_ / std::string(kRefreshTokenFile);
  const std::string token = tokens.issue_refresh_token();
  write_private_file(stored, token);
  // Readable by the other account, so that only the owner check stands in
  // its way.
  ASSERT_EQ(::chmod(stored.c_str(), 0644), 0);
  // Lets the other account create and replace files in the folder, so that folder permissions
  // cannot be what stops it.
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0777), 0);

  // Carries the child's error text back: after the fork the two processes no longer share memory,
  // so a string set in the child is unseen by the parent.
  int said[2];
  ASSERT_EQ(::pipe(said), 0);
  // Root given up with setuid cannot be regained, so a child gives it up and the test process
  // keeps its rights.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(said[0]);
    std::string error = "(setuid failed)";
    // The group goes first, because after setuid the process may no longer change it. If either
    // step fails, the preset text reaches the parent and the checks below fail.
    if (::setgid(kOtherAccount) == 0 && ::setuid(kOtherAccount) == 0) error = error_of(delegated(tokens));
    (void)!::write(said[1], error.data(), error.size());
    ::_exit(0);
  }
  ::close(said[1]);
  std::string error;
  char buffer[1024];
  // Reads until end of file, which comes when the child exits, since the parent has closed its own
  // write end. Waiting for the child comes after that, so a full pipe could not block both sides.
  for (ssize_t n; (n = ::read(said[0], buffer, sizeof buffer)) > 0;) error.append(buffer, static_cast<std::size_t>(n));
  ::close(said[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(error.starts_with("无法更新刷新令牌: ")) << error;
  EXPECT_NE(error.find("属于另一个账户 (uid 0)"), std::string::npos) << error;
  // The server belongs to the parent, so a request from the child would be recorded here. None was
  // made, and the token is still live: the refusal came before the endpoint could retire it.
  EXPECT_TRUE(tokens.token_requests().empty());
  EXPECT_TRUE(tokens.refresh_token_live(token));
}

TEST_F(AccessToken, AnEndpointThatCannotBeReachedOrTrustedIsRefused) {
  // Two servers that do listen, with certificates that fail for different reasons: one is for
  // another host name, the other signed by itself.
  TokenServer other_name({.certificate = ::orvane::test_support::TestCertificates::get().other_name()});
  TokenServer self_signed({.certificate = ::orvane::test_support::TestCertificates::get().self_signed()});
  const int closed = ::orvane::test_support::free_tcp_port();
  // Serves only to fill in a valid configuration; its URL is replaced in each case below.
  TokenServer tokens;
  const std::pair<const char*, std::string> cases[] = {
      {"nobody listening", fmt::format("https://localhost:{}/token", closed)},
      {"certificate for another name", other_name.url("/token")},
      {"self-signed certificate", self_signed.url("/token")},
  };
  for (const auto& [name, url] : cases) {
    SCOPED_TRACE(name);
    Oauth2Settings settings = app_only(tokens);
    settings.token_url = url;
    const std::string error = error_of(settings);
    // The error must name the URL that failed, which tells the cases apart.
    EXPECT_TRUE(error.starts_with(fmt::format("获取访问令牌失败: 无法访问 {}: ", url))) << error;
  }
  // The request carries the client secret, so the connection has to be given up at the
  // certificate, before a request is sent.
  EXPECT_TRUE(other_name.token_requests().empty());
  EXPECT_TRUE(self_signed.token_requests().empty());
}

// What a browser's redirect or a form carries, read back as sent; what a
// careless or hostile sender writes is kept as it stands, never misread.
TEST(FormFields, DecodeWhatFormEncodingMakes) {
  struct Case {
    const char* text;
    std::map<std::string, std::string> fields;
  };
  // "%2F" becomes "/", "+" a space, and hex digits count in either case: the six escapes of `e`
  // are the UTF-8 bytes of 邮箱. A repeated name keeps its last value. A piece without "=" is
  // dropped, an empty name is kept. "%zz", "%4" and a lone "%" are no complete escapes and stay as
  // written.
  const Case cases[] = {
      {"code=4%2F0Ab-x_y.z~&state=Ab_-9", {{"code", "4/0Ab-x_y.z~"}, {"state", "Ab_-9"}}},
      {"scope=mail+offline_access&e=%E9%82%AE%e7%AE%b1", {{"scope", "mail offline_access"}, {"e", "邮箱"}}},
      {"state=first&state=second", {{"state", "second"}}},
      {"empty=&bare&=nameless&&", {{"empty", ""}, {"", "nameless"}}},
      {"bad=%zz%4&tail=%", {{"bad", "%zz%4"}, {"tail", "%"}}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(form_fields(c.text), c.fields);
    // Encoding the fields again gives text that reads back the same.
    std::string again;
    for (const auto& [name, value] : c.fields) {
      // The separator goes in only once `again` holds something, so it stands between pairs: the
      // fourth case gives "=nameless&empty=".
      again += (again.empty() ? "" : "&") + form_encoded(name) + "=" + form_encoded(value);
    }
    // Fields are compared, not texts, since the map sorts names and drops repeats. A literal "%"
    // must be encoded for this to hold: "%zz%4" goes out as "%25zz%254" and reads back unchanged.
    EXPECT_EQ(form_fields(again), c.fields);
  }
}

}  // namespace
}  // namespace orvane
