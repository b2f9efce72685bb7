// Getting an access token from a local HTTPS token server, and keeping it
// and the refresh token beside the configuration.
// Host-only: the token server serves TLS from POSIX sockets.
#include "auth/access_token.h"

#include <sys/stat.h>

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

constexpr TokenRequestLimits kLimits{5s, 5s};

class AccessToken : public ::testing::Test {
 protected:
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
  Oauth2Settings delegated(const TokenServer& tokens) const {
    Oauth2Settings settings = app_only(tokens);
    settings.flow = Oauth2Flow::refresh_token;
    settings.client_secret.clear();
    return settings;
  }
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
  const std::string first = obtain_access_token(app_only(tokens), dir_.path(), kLimits);
  const std::string second = obtain_access_token(app_only(tokens), dir_.path(), kLimits);
  EXPECT_EQ(first, second);
  ASSERT_EQ(tokens.token_requests().size(), 1u);
  EXPECT_EQ(tokens.token_requests()[0],
            (std::map<std::string, std::string>{{"grant_type", "client_credentials"},
                                                {"client_id", "orvane-test-app"},
                                                {"client_secret", "app-secret~1234"},
                                                {"scope", "https://outlook.office365.com/.default"}}));
  EXPECT_EQ(log.lines(), (Lines{fmt::format("正在获取 OAuth2 访问令牌 (client_credentials): {}", tokens.url("/token")),
                                "已获取访问令牌，有效期 3600 秒", "使用缓存的访问令牌（59 分钟后过期）"}));
  struct stat status {};
  ASSERT_EQ(::stat((dir_ / std::string(kTokenCacheFile)).c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  for (const std::string& line : log.lines()) EXPECT_EQ(line.find(first), std::string::npos) << line;
}

TEST_F(AccessToken, ATokenCloseToExpiryOrForOtherSettingsIsNotReused) {
  TokenServer tokens({.expires_in = 299});  // under the five minutes' margin
  obtain_access_token(app_only(tokens), dir_.path(), kLimits);
  obtain_access_token(app_only(tokens), dir_.path(), kLimits);
  EXPECT_EQ(tokens.token_requests().size(), 2u);

  TokenServer other;
  obtain_access_token(app_only(other), dir_.path(), kLimits);
  Oauth2Settings other_scope = app_only(other);
  other_scope.scope = "https://mail.example/.default";
  obtain_access_token(other_scope, dir_.path(), kLimits);
  EXPECT_EQ(other.token_requests().size(), 2u);

  // A damaged cache is only a reason to ask again.
  write_private_file(dir_ / std::string(kTokenCacheFile), "{not json");
  LogCapture log;
  EXPECT_NO_THROW(obtain_access_token(app_only(other), dir_.path(), kLimits));
  EXPECT_EQ(other.token_requests().size(), 3u);
  EXPECT_TRUE(log.lines().at(0).starts_with("访问令牌缓存无法使用，重新获取: ")) << log.lines().at(0);
}

TEST_F(AccessToken, TheRotatedRefreshTokenIsStoredAndUsedNextTime) {
  TokenServer tokens;
  const std::filesystem::path stored = dir_ / std::string(kRefreshTokenFile);
  const std::string original = tokens.issue_refresh_token();
  write_private_file(stored, original);

  LogCapture log;
  const std::string access = obtain_access_token(delegated(tokens), dir_.path(), kLimits);
  const std::string rotated = *read_private_file(stored);
  EXPECT_NE(rotated, original);
  EXPECT_FALSE(tokens.refresh_token_live(original));
  EXPECT_TRUE(tokens.refresh_token_live(rotated));
  EXPECT_EQ(tokens.token_requests().at(0).at("grant_type"), "refresh_token");
  EXPECT_EQ(tokens.token_requests().at(0).at("refresh_token"), original);
  EXPECT_EQ(log.lines().at(1), "已保存提供方更新的刷新令牌");
  for (const std::string& line : log.lines()) {
    EXPECT_EQ(line.find(original), std::string::npos) << line;
    EXPECT_EQ(line.find(rotated), std::string::npos) << line;
  }

  // Once the cached token is gone, the rotated refresh token works.
  std::filesystem::remove(dir_ / std::string(kTokenCacheFile));
  EXPECT_NE(obtain_access_token(delegated(tokens), dir_.path(), kLimits), access);
  EXPECT_EQ(tokens.token_requests().at(1).at("refresh_token"), rotated);
}

TEST_F(AccessToken, FailuresSayWhatToDoAndKeepTheStoredRefreshToken) {
  TokenServer tokens;
  const std::filesystem::path stored = dir_ / std::string(kRefreshTokenFile);

  EXPECT_NE(error_of(delegated(tokens)).find("请先以计划任务的账户运行一次 orvane-replay --authorize"),
            std::string::npos);

  const std::string revoked = tokens.issue_refresh_token();
  write_private_file(stored, revoked);
  tokens.revoke_refresh_tokens();
  std::string error = error_of(delegated(tokens));
  EXPECT_NE(error.find("invalid_grant"), std::string::npos) << error;
  EXPECT_NE(error.find("重新运行 orvane-replay --authorize"), std::string::npos) << error;
  EXPECT_EQ(error.find(revoked), std::string::npos) << error;
  EXPECT_EQ(*read_private_file(stored), revoked);

  Oauth2Settings wrong_secret = app_only(tokens);
  wrong_secret.client_secret = "not-the-secret";
  error = error_of(wrong_secret);
  EXPECT_NE(error.find("获取访问令牌失败: 令牌端点拒绝了请求 (HTTP 401): invalid_client - AADSTS7000215"),
            std::string::npos)
      << error;
  EXPECT_EQ(error.find("not-the-secret"), std::string::npos) << error;

  tokens.answer_token_requests({200, R"({"token_type":"Bearer","expires_in":3600})"});
  EXPECT_NE(error_of(app_only(tokens)).find("没有 access_token"), std::string::npos);
}

TEST_F(AccessToken, AnEndpointThatCannotBeReachedOrTrustedIsRefused) {
  TokenServer other_name({.certificate = ::orvane::test_support::TestCertificates::get().other_name()});
  TokenServer self_signed({.certificate = ::orvane::test_support::TestCertificates::get().self_signed()});
  const int closed = ::orvane::test_support::free_tcp_port();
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
    EXPECT_TRUE(error.starts_with(fmt::format("获取访问令牌失败: 无法访问 {}: ", url))) << error;
  }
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
      again += (again.empty() ? "" : "&") + form_encoded(name) + "=" + form_encoded(value);
    }
    EXPECT_EQ(form_fields(again), c.fields);
  }
}

}  // namespace
}  // namespace orvane
