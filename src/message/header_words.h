#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orvane {

// A B-encoded word whose text is not base64 even after padding.
class MalformedEncodedWord : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Decodes a raw header value with RFC 2047 encoded words into UTF-8 text;
// "" for nullopt or "". Writes no log line. Throws MalformedEncodedWord.
std::string decode_mime_words(std::optional<std::string_view> raw);

}  // namespace orvane
