#include "log/visible_text.h"

#include <fmt/format.h>

#include "text/utf8.h"

namespace orvane {
namespace {

bool is_plain_ascii(std::string_view text) {
  for (const char c : text) {
    if (c < 0x20 || c > 0x7E) return false;  // char may be signed: bytes above 0x7F are negative
  }
  return true;
}

bool needs_escape(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::string visible_text(std::string_view text) {
  if (is_plain_ascii(text)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const std::optional<char32_t> c = next_code_point(text, pos);
    if (!c) {
      out += fmt::format("\\x{:02X}", static_cast<unsigned char>(text[start]));
    } else if (*c == '\n') {
      out += "\\n";
    } else if (*c == '\r') {
      out += "\\r";
    } else if (*c == '\t') {
      out += "\\t";
    } else if (*c < 0x80 && needs_escape(*c)) {
      out += fmt::format("\\x{:02X}", static_cast<unsigned>(*c));
    } else if (needs_escape(*c)) {
      out += fmt::format("\\u{:04X}", static_cast<unsigned>(*c));
    } else {
      out.append(text.substr(start, pos - start));
    }
  }
  return out;
}

}  // namespace orvane
