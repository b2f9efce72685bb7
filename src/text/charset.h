#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// Conversion of bytes in a named charset to UTF-8, from ICU. Charset names
// are matched as MIME and IANA names and aliases, ignoring case.
namespace orvane {

// A charset name the conversion does not know.
class UnsupportedCharset : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The bytes as UTF-8 text, or nullopt when the charset is unknown or the
// bytes are not valid in it.
std::optional<std::string> convert_strict(std::string_view bytes, std::string_view charset);

// The bytes as UTF-8 text, dropping every byte sequence that is not valid in
// the charset. Throws UnsupportedCharset for an unknown charset name.
std::string convert_dropping_invalid(std::string_view bytes, std::string_view charset);
// The same, taking the bytes: valid UTF-8 comes back without a copy.
std::string convert_dropping_invalid(std::string&& bytes, std::string_view charset);

// The bytes as UTF-8 text, every byte sequence that is not valid in the
// charset replaced by U+FFFD. Throws UnsupportedCharset for an unknown
// charset name.
std::string convert_replacing_invalid(std::string_view bytes, std::string_view charset);

}  // namespace orvane
