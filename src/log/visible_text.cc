#include "log/visible_text.h"

#include <algorithm>

#include "text/unicode.h"
#include "text/utf8.h"

namespace orvane {
namespace {

bool is_plain_ascii(std::string_view text) {
  for (const char c : text) {
    if (c < 0x20 || c > 0x7E) return false;  // char may be signed: bytes above 0x7F are negative
  }
  return true;
}

// Controls, line breaks, bidirectional controls, and what shows as nothing:
// "发\u200B票" must not read as 发票 where a keyword rule saw no 发票.
bool needs_escape(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || is_default_ignorable(c);
}

// Appends a backslash, `kind` and `value` in `digits` upper-case hex digits,
// without a string of its own: a text of many escapes is written in one pass.
void append_escape(std::string& out, char kind, unsigned value, int digits) {
  constexpr std::string_view kHex = "0123456789ABCDEF";
  out += '\\';
  out += kind;
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

}  // namespace

std::string visible_text(std::string_view text) { return visible_text(text, std::string::npos); }

std::string visible_text(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes && is_plain_ascii(text)) return std::string(text);
  std::string out;
  out.reserve(std::min(text.size(), max_bytes) + 16);
  for (std::size_t pos = 0; pos < text.size();) {
    // The longest piece one character adds is an escape of 10 bytes.
    if (out.size() + 10 > max_bytes && max_bytes != std::string::npos) {
      out += "…（已截断，原文共 ";
      out += std::to_string(text.size());
      out += " 字节）";
      break;
    }
    const std::size_t start = pos;
    const std::optional<char32_t> c = next_code_point(text, pos);
    if (!c) {
      append_escape(out, 'x', static_cast<unsigned char>(text[start]), 2);
    } else if (*c == '\n') {
      out += "\\n";
    } else if (*c == '\r') {
      out += "\\r";
    } else if (*c == '\t') {
      out += "\\t";
    } else if (*c < 0x80 && needs_escape(*c)) {
      append_escape(out, 'x', static_cast<unsigned>(*c), 2);
    } else if (needs_escape(*c)) {
      if (*c > 0xFFFF) {
        append_escape(out, 'U', static_cast<unsigned>(*c), 8);
      } else {
        append_escape(out, 'u', static_cast<unsigned>(*c), 4);
      }
    } else {
      out.append(text.substr(start, pos - start));
    }
  }
  return out;
}

}  // namespace orvane
