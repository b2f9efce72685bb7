#pragma once

#include "config/settings.h"
#include "config/oauth2_settings.h"

// The OAuth2 settings of a run with the client secret in force: from
// client_secret_protected (protected at rest, Windows only) when the
// configuration has it, else client_secret in clear text.
namespace orvane {

// The purpose the client secret is protected for (see protect_secret), so
// that a protected mail password pasted here is refused.
inline constexpr std::string_view kClientSecretPurpose = "oauth2_client_secret";

// read_oauth2_settings, with client_secret replaced by what
// client_secret_protected holds when that is present. Throws
// std::runtime_error as read_oauth2_settings does, and CredentialError when
// the protected secret cannot be read back (another account or machine,
// damaged text, no DPAPI on this host); neither text holds the secret.
Oauth2Settings oauth2_settings(const Settings& configured);

}  // namespace orvane
