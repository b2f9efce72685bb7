/*
 * Opens the protected signing secret when one is set, with no fallback to the plain one on
 * failure.
 */
#include "auth/alert_secret.h"

#include <fmt/format.h>

#include "auth/protected_secret.h"
#include "platform/secrets.h"

namespace orvane {

std::string alert_signing_secret(const AlertSettings& settings) {
  if (settings.secret_protected.empty()) return settings.secret;
  std::string secret;
  try {
    secret = unprotect_config_secret(settings.secret_protected, kAlertSecretPurpose);
  } catch (const SecretProtectionError& e) {
    throw CredentialError(fmt::format("无法解密 alerts.secret_protected: {}", e.what()));
  }
  // Returned as is, it would read as no secret being configured.
  if (secret.empty()) throw CredentialError("alerts.secret_protected 解密后为空");
  return secret;
}

}  // namespace orvane
