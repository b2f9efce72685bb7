#include <gtest/gtest.h>

#include "auth/mail_password.h"
#include "auth/oauth2_credentials.h"

namespace orvane {
namespace {

ConfigDocument app_only(ConfigDocument secret_keys) {
  ConfigDocument oauth2{
      {"provider", "microsoft"}, {"flow", "client_credentials"}, {"tenant", "t"}, {"client_id", "app"}};
  oauth2.update(secret_keys);
  return ConfigDocument{{"oauth2", std::move(oauth2)}};
}

// The clear secret is used as it stands; a protected one cannot be read
// without DPAPI, and the line says to use client_secret instead.
TEST(Oauth2CredentialsPosix, ClearSecretUsedProtectedOneRefusedForWantOfDpapi) {
  EXPECT_EQ(oauth2_settings(app_only({{"client_secret", "the-secret"}})).client_secret, "the-secret");
  try {
    oauth2_settings(app_only({{"client_secret_protected", "AAAA"}, {"client_secret", "the-secret"}}));
    ADD_FAILURE() << "accepted";
  } catch (const CredentialError& e) {
    const std::string what = e.what();
    EXPECT_TRUE(what.starts_with("无法解密 oauth2.client_secret_protected: 本系统没有 Windows 数据保护 (DPAPI)"))
        << what;
    EXPECT_NE(what.find("请在这里改用 client_secret"), std::string::npos) << what;
    EXPECT_EQ(what.find("AAAA"), std::string::npos) << what;
    EXPECT_EQ(what.find("the-secret"), std::string::npos) << what;
  }
}

}  // namespace
}  // namespace orvane
