/*
 * Copies the configured OAuth2 settings and, when a protected client secret is present, puts its
 * decrypted text in client_secret, so that later code reads one field whichever way the secret was
 * configured.
 */
#include "auth/oauth2_credentials.h"

#include <fmt/format.h>

#include "auth/mail_password.h"
#include "auth/protected_secret.h"
#include "platform/secrets.h"

namespace orvane {

Oauth2Settings oauth2_settings(const Settings& configured) {
  Oauth2Settings settings = configured.oauth2();
  if (settings.client_secret_protected.empty()) return settings;
  try {
    settings.client_secret = unprotect_config_secret(settings.client_secret_protected, kClientSecretPurpose);
  } catch (const SecretProtectionError& e) {
    throw CredentialError(
        fmt::format("无法解密 oauth2.client_secret_protected: {}；{}", e.what(),
                    secret_protection_available()
                        ? "只有加密它的 Windows 账户能在同一台电脑上解密：请以运行计划任务的账户运行 "
                          "orvane-replay --protect-client-secret，用它输出的一行替换 client_secret_protected"
                        : "请在这里改用 client_secret"));
  }
  // An empty result is refused here, since an empty client_secret otherwise means that none is
  // sent.
  if (settings.client_secret.empty()) throw CredentialError("oauth2.client_secret_protected 解密后为空");
  return settings;
}

}  // namespace orvane
