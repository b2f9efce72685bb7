#pragma once

#include <optional>
#include <string>
#include <string_view>

// Base64 of RFC 4648 for values that we write and read back ourselves
// (protected secrets, SASL strings): one line, padded, and read strictly.
// Mail bodies are read by the lenient decoder of mime/base64.h instead.
namespace orvane {

std::string encode_base64(std::string_view bytes);

// The bytes of `text`, or nullopt unless it is canonical base64: only the
// alphabet, a length that is a multiple of four and padding only at the end.
// Blanks and line breaks around it (as a paste brings) are ignored.
std::optional<std::string> decode_base64_strict(std::string_view text);

}  // namespace orvane
