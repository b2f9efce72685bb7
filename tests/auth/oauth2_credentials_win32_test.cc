// The protected client secret as the run reads it. Under Wine DPAPI binds
// the bytes to no account, so only the round trip and the refusal of bytes
// made for another purpose can be shown here.
#include <gtest/gtest.h>

#include "auth/mail_password.h"
#include "auth/oauth2_credentials.h"
#include "auth/protected_secret.h"

namespace orvane {
namespace {

ConfigDocument app_only(const std::string& protected_text) {
  return ConfigDocument{{"oauth2",
                         {{"provider", "microsoft"},
                          {"flow", "client_credentials"},
                          {"tenant", "t"},
                          {"client_id", "app"},
                          {"client_secret", "clear, not used"},
                          {"client_secret_protected", protected_text}}}};
}

TEST(Oauth2CredentialsWin32, ProtectedSecretWinsAndAMailPasswordTextIsRefused) {
  const std::string secret = "Xy7~Q8.secret_value-1";
  EXPECT_EQ(oauth2_settings(app_only(protect_config_secret(secret, kClientSecretPurpose))).client_secret, secret);
  const std::string password_text = protect_config_secret(secret, kMailPasswordPurpose);
  try {
    oauth2_settings(app_only(password_text));
    ADD_FAILURE() << "accepted";
  } catch (const CredentialError& e) {
    const std::string what = e.what();
    EXPECT_TRUE(what.starts_with("无法解密 oauth2.client_secret_protected: Windows 数据保护 (DPAPI) 无法解密")) << what;
    EXPECT_NE(what.find("orvane-replay --protect-client-secret"), std::string::npos) << what;
    EXPECT_EQ(what.find(secret), std::string::npos) << what;
  }
}

}  // namespace
}  // namespace orvane
