#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// What a token endpoint handed out.
struct TokenGrant {
  std::string access_token;
  std::chrono::seconds expires_in{0};
  // Present when the endpoint hands out a new refresh token (Microsoft
  // does on every use; the old one may stop working at once).
  std::optional<std::string> refresh_token;
};

// The longest life taken from an `expires_in`: a token said to live longer
// is renewed after a day all the same, and a huge number cannot wrap the
// time it is kept until.
inline constexpr std::chrono::seconds kLongestTokenLife = std::chrono::hours(24);

// Reads a token endpoint's answer (RFC 6749 section 5). A 200 answer must be
// a JSON object with a non-empty text `access_token` and an `expires_in` in
// seconds (a number, or digits as text, as older Microsoft endpoints send
// it), capped at kLongestTokenLife. Throws std::runtime_error with one
// Chinese line: for an error answer its `error`, the provider's description
// and a sentence saying what to do (wrong or expired secret, consent missing,
// refresh token revoked, ...); for an answer that is not such JSON (nested
// deeper than kOutsideJsonDepth included) its status, `content_type` and
// length, never its body. No token is ever in the text.
TokenGrant read_token_answer(int status, std::string_view body, std::string_view content_type = {});

// The sentence saying what to do about an error answer, from its `error`
// code and the provider's description (Microsoft puts its AADSTS number
// there); "" when none fits.
std::string token_error_advice(std::string_view error, std::string_view description);

}  // namespace orvane
