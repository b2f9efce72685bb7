#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "auth/access_token.h"
#include "config/oauth2_settings.h"

namespace orvane {

// The one-time consent of the refresh-token flow by device code (RFC 8628),
// as Microsoft offers it: asks the device authorisation endpoint for a
// code, hands `show` the provider's instructions (the address to open and
// the code to enter, on any device), polls the token endpoint at the
// interval the provider asks for (at most a minute apart, for at most an
// hour) until the user has signed in and consented, and stores the refresh
// token it gets (kRefreshTokenFile in `folder`, the working folder),
// replacing an older one; a cached access token is dropped. Throws std::runtime_error with one Chinese line: the
// endpoint refused (its error and what to do), the user declined, the code
// expired, no refresh token came (offline_access missing from the scope);
// the client secret and the device code are in no text.
// Ctrl+C: InterruptRequested, nothing stored.
void authorize_by_device_code(const Oauth2Settings& settings, const std::filesystem::path& folder,
                              const std::function<void(const std::string&)>& show, const TokenRequestLimits& limits);

}  // namespace orvane
