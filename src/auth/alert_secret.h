#pragma once

#include <string>
#include <string_view>

#include "auth/mail_password.h"
#include "config/alert_settings.h"

namespace orvane {

// The purpose the signing secret is protected for (see protect_secret).
inline constexpr std::string_view kAlertSecretPurpose = "alerts.secret";

// The robot's signing secret in force: alerts.secret_protected opened when
// it is there, else alerts.secret ("" for none). Throws CredentialError
// naming the key when the protected text cannot be read here (another
// account or machine, damaged text, no DPAPI on this host); the text never
// holds the secret.
std::string alert_signing_secret(const AlertSettings& settings);

}  // namespace orvane
