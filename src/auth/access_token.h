#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "auth/token_files.h"
#include "config/oauth2_settings.h"

namespace orvane {

// An access token is used until this long before it expires, so that it
// cannot run out between being handed over and being checked.
inline constexpr std::chrono::minutes kTokenRenewalMargin{5};

struct TokenRequestLimits {
  std::chrono::milliseconds connect{std::chrono::seconds(30)};
  std::chrono::milliseconds total{std::chrono::seconds(120)};
};

// An access token and whether it came from the cache: only a cached one is
// worth replacing when the server refuses it.
struct AccessToken {
  std::string value;
  bool cached = false;
};

// A live access token for the mailbox, its files in `folder`
// (auth/token_files.h): the cached one while it has more than
// kTokenRenewalMargin to live and was issued for these settings, otherwise a
// new one from the token endpoint (client credentials, or the stored refresh
// token, whose successor the endpoint hands back is stored before anything
// else happens), which is then cached. Logs asking and the answer. Throws
// std::runtime_error with one Chinese line that says what failed and what to
// do; no secret is ever in it, in any encoding. Ctrl+C while the request is
// being sent: InterruptRequested.
AccessToken obtain_access_token(const Oauth2Settings& settings, const std::filesystem::path& folder,
                                const TokenRequestLimits& limits);

// Removes the cached access token, which the server refused: the next pass
// asks for a new one instead of offering it again until it expires. Never
// fails.
void forget_cached_token(const std::filesystem::path& folder) noexcept;

// Writes a secret with write_private_file, whole even when Ctrl+C comes
// meanwhile (the request stays pending for the caller to notice).
void store_secret(const std::filesystem::path& path, std::string_view secret);

// `text` for an application/x-www-form-urlencoded body.
std::string form_encoded(std::string_view text);

// The fields of an application/x-www-form-urlencoded text (a form body or
// the query of an address), decoded; of a name given twice, the last value.
// A pair without "=" is passed over, a "%" not followed by two hex digits
// kept as it stands.
std::map<std::string, std::string> form_fields(std::string_view text);

}  // namespace orvane
