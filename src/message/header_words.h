#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// Decodes a raw header value with RFC 2047 encoded words into UTF-8 text;
// "" for nullopt or "". A malformed encoded word (B text that is not base64
// even after padding) stays as written and the words around it are decoded.
// Writes no log line and never fails.
std::string decode_mime_words(std::optional<std::string_view> raw);

}  // namespace orvane
