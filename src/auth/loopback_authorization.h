#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "auth/access_token.h"
#include "config/oauth2_settings.h"

namespace orvane {

// How long the consent in the browser may take before --authorize gives up;
// a device code is normally good for as long.
inline constexpr std::chrono::minutes kLoopbackConsentLimit{15};

// The one-time consent of the refresh-token flow by a browser on this
// computer (RFC 8252, with PKCE by S256 as RFC 7636 asks), as Google offers
// it: listens on 127.0.0.1 at a free port, hands `show` the authorisation
// address to open, takes the browser's redirect back, answers it with a
// short page, exchanges the code with the verifier at the token endpoint and
// stores the refresh token as authorize_by_device_code does. A request that
// does not carry this consent's `state` (another page, a forged or stale
// redirect) is turned away and the wait goes on; requests for other paths
// (the browser's favicon) get 404. Connections are served side by side: one
// a browser opened ahead of need and leaves silent does not delay the
// redirect on another. Throws std::runtime_error with one
// Chinese line: the user declined, the provider's error, the code refused,
// no refresh token, nothing came back within `limit`; the client secret,
// the code and the verifier are in no text. Ctrl+C:
// InterruptRequested, nothing stored.
void authorize_by_loopback_redirect(const Oauth2Settings& settings, const std::filesystem::path& folder,
                                    const std::function<void(const std::string&)>& show,
                                    const TokenRequestLimits& limits,
                                    std::chrono::seconds limit = kLoopbackConsentLimit);

}  // namespace orvane
