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

void append_cut_note(std::string& out, std::size_t original_bytes) {
  out += "…（已截断，原文共 ";
  out += std::to_string(original_bytes);
  out += " 字节）";
}

// Both limits are npos when there is none. A doubled backslash counts as
// one character; `double_backslashes` tells a sender's backslash from the
// start of an escape.
std::string escaped(std::string_view text, std::size_t max_bytes, std::size_t max_code_points,
                    bool double_backslashes) {
  std::string out;
  out.reserve(std::min(text.size(), std::min(max_bytes, max_code_points)) + 16);
  std::size_t code_points = 0;
  for (std::size_t pos = 0; pos < text.size(); ++code_points) {
    // The longest piece one character adds is an escape of 10 bytes.
    if ((out.size() + 10 > max_bytes && max_bytes != std::string::npos) || code_points == max_code_points) {
      append_cut_note(out, text.size());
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
    } else if (*c == '\\' && double_backslashes) {
      out += "\\\\";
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

}  // namespace

std::string visible_text(std::string_view text) { return visible_text(text, std::string::npos); }

std::string visible_text(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes && is_plain_ascii(text)) return std::string(text);
  return escaped(text, max_bytes, std::string::npos, false);
}

std::string mail_text(std::string_view value, std::size_t max_code_points) {
  if (value.size() <= max_code_points && is_plain_ascii(value) && value.find('\\') == std::string_view::npos) {
    return std::string(value);
  }
  return escaped(value, std::string::npos, max_code_points, true);
}

}  // namespace orvane
