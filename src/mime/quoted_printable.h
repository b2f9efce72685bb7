#pragma once

#include <string>
#include <string_view>

namespace orvane {

// Decodes a quoted-printable body: "=" with two hexadecimal digits (either
// case) is that byte, "=" followed by blanks and a line break (or by the end)
// is a soft line break, and any other "=" stays as it is. Line breaks, and
// blanks before them, are kept. Never fails.
std::string decode_quoted_printable(std::string_view encoded);

}  // namespace orvane
