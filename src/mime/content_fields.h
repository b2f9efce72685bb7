#pragma once

#include <optional>
#include <string>
#include <string_view>

// The leading tokens of the Content-Type, Content-Disposition and
// Content-Transfer-Encoding header values.
namespace orvane {

// Lower-case "type/subtype" of a Content-Type value, or nullopt when it does
// not start with token "/" token. Blanks around the slash are allowed and
// anything after the subtype that is not a parameter (a comment, a missing
// semicolon) is ignored.
std::optional<std::string> parse_media_type(std::string_view value);

// What precedes the first semicolon of a Content-Disposition value, trimmed
// and lower-cased; raw bytes outside ASCII become one U+FFFD each. It may be
// empty.
std::string disposition_token(std::string_view value);

enum class TransferEncoding { identity, base64, quoted_printable };

// base64 and quoted-printable in any case; everything else (7bit, 8bit,
// binary, unknown or absent) leaves the body as it is.
TransferEncoding parse_transfer_encoding(std::optional<std::string_view> value);

}  // namespace orvane
