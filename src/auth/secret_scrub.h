#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace orvane {

// Secrets shorter than this are left in place: masking them would mask
// ordinary words, and no real secret or token is that short.
inline constexpr std::size_t kShortestScrubbedSecret = 4;

// `text` with every form in which one of `secrets` may come back from a token
// endpoint, a proxy or a server replaced by "***": as it is, form-encoded
// (hex digits in either case, a space as "+" or "%20"), base64 and base64url
// (with or without padding). For exception texts that may reach a log, an
// Event Log entry or a terminal.
std::string without_secrets(std::string text, std::initializer_list<std::string_view> secrets);

}  // namespace orvane
