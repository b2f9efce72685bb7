#include "mime/parameters.h"

#include <array>
#include <vector>

#include "mime/header_block.h"
#include "text/ascii.h"
#include "text/charset.h"
#include "text/utf8.h"

namespace orvane {
namespace {

constexpr char32_t kReplacement = U'\uFFFD';

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// A quoted value loses its quotes and the backslash of \" and \\; other
// backslashes stay, since senders write Windows paths into file names.
// An unterminated quote runs to the end of the piece.
std::string unquote(std::string_view value) {
  if (value.empty() || value.front() != '"') return std::string(value);
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 1; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '"') break;
    if (c == '\\' && i + 1 < value.size() && (value[i + 1] == '"' || value[i + 1] == '\\')) {
      out += value[++i];
    } else {
      out += c;
    }
  }
  return out;
}

// Collects the bytes of a value and turns them into text at the end: bytes
// given as %XX (or as ASCII) are read in the value's charset, raw bytes
// outside ASCII become one U+FFFD each.
class ValueText {
 public:
  explicit ValueText(std::string charset) : charset_(std::move(charset)) {}

  void add(std::string_view text, bool percent_encoded) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      if (percent_encoded && c == '%' && i + 2 < text.size()) {
        const int high = hex_value(text[i + 1]);
        const int low = hex_value(text[i + 2]);
        if (high >= 0 && low >= 0) {
          pending_ += static_cast<char>(high * 16 + low);
          i += 2;
          continue;
        }
      }
      if (static_cast<unsigned char>(c) >= 0x80) {
        flush();
        append_utf8(out_, kReplacement);
      } else {
        pending_ += c;
      }
    }
  }

  std::string finish() {
    flush();
    return std::move(out_);
  }

 private:
  void flush() {
    if (pending_.empty()) return;
    std::string_view charset = charset_;
    if (charset.empty()) charset = "utf-8";
    try {
      out_ += convert_replacing_invalid(pending_, charset);
    } catch (const UnsupportedCharset&) {
      out_ += convert_replacing_invalid(pending_, "utf-8");
    }
    pending_.clear();
  }

  std::string charset_;
  std::string pending_;
  std::string out_;
};

// Splits "charset'language'text" of an extended value; without both
// apostrophes the whole value is text and the charset unknown.
std::string_view split_charset(std::string_view value, std::string& charset) {
  const std::size_t first = value.find('\'');
  if (first == std::string_view::npos) return value;
  const std::size_t second = value.find('\'', first + 1);
  if (second == std::string_view::npos) return value;
  charset = std::string(value.substr(0, first));
  return value.substr(second + 1);
}

struct Section {
  std::string value;  // unquoted
  bool encoded = false;
  bool present = false;
};

// What the value holds for one wanted name while the pieces are scanned.
struct Found {
  std::optional<std::string> plain;
  std::optional<std::string> extended;
  std::array<Section, kMaxParameterSections> sections;
  bool any_section = false;
};

// Sorts one "attribute=value" piece into `found` when its attribute is
// `name`, `name*`, `name*N` or `name*N*`.
void consider(std::string_view attribute, std::string_view raw_value, std::string_view name, Found& found) {
  if (attribute.size() < name.size() || !equals_ignoring_ascii_case(attribute.substr(0, name.size()), name)) return;
  std::string_view rest = attribute.substr(name.size());
  if (rest.empty()) {
    if (!found.plain) found.plain = unquote(raw_value);
    return;
  }
  if (rest.front() != '*') return;
  rest.remove_prefix(1);
  if (rest.empty()) {
    if (!found.extended) found.extended = unquote(raw_value);
    return;
  }
  bool encoded = false;
  if (rest.back() == '*') {
    encoded = true;
    rest.remove_suffix(1);
  }
  if (rest.empty()) return;
  std::size_t number = 0;
  for (const char c : rest) {
    if (!is_ascii_digit(c)) return;
    number = number * 10 + static_cast<std::size_t>(c - '0');
    if (number >= kMaxParameterSections) return;
  }
  Section& section = found.sections[number];
  if (section.present) return;
  section = Section{unquote(raw_value), encoded, true};
  found.any_section = true;
}

std::string join_sections(const Found& found) {
  std::string charset;
  std::string_view first_text;
  const Section& zero = found.sections[0];
  if (zero.present) {
    first_text = zero.value;
    if (zero.encoded) first_text = split_charset(first_text, charset);
  }
  ValueText text(charset);
  for (std::size_t i = 0; i < found.sections.size(); ++i) {
    const Section& section = found.sections[i];
    if (!section.present) continue;
    text.add(i == 0 ? first_text : std::string_view(section.value), section.encoded);
  }
  return text.finish();
}

// Removes the line breaks of folding; the blank after each stays.
std::string_view unfold(std::string_view value, std::string& storage) {
  if (value.find_first_of("\r\n") == std::string_view::npos) return value;
  storage.reserve(value.size());
  for (const char c : value) {
    if (c != '\r' && c != '\n') storage += c;
  }
  return storage;
}

}  // namespace

std::optional<std::string> find_parameter(std::string_view header_value, std::string_view name) {
  std::string storage;
  const std::string_view value = unfold(header_value, storage);
  Found found;
  // Pieces are separated by semicolons outside quoted strings. The first
  // piece is the type or disposition, but a sender who left that out put a
  // parameter there, so it is read like the others.
  std::size_t piece_begin = 0;
  bool quoted = false;
  for (std::size_t i = 0; i <= value.size(); ++i) {
    if (i < value.size()) {
      const char c = value[i];
      if (quoted) {
        if (c == '\\' && i + 1 < value.size()) {
          ++i;
        } else if (c == '"') {
          quoted = false;
        }
        continue;
      }
      if (c == '"') {
        quoted = true;
        continue;
      }
      if (c != ';') continue;
    }
    const std::string_view piece = value.substr(piece_begin, std::min(i, value.size()) - piece_begin);
    piece_begin = i + 1;
    const std::size_t equals = piece.find('=');
    if (equals == std::string_view::npos) continue;
    consider(trim_blanks(piece.substr(0, equals)), trim_blanks(piece.substr(equals + 1)), name, found);
  }
  if (found.extended) {
    std::string charset;
    const std::string_view text = split_charset(*found.extended, charset);
    ValueText decoded(charset);
    decoded.add(text, /*percent_encoded=*/true);
    return decoded.finish();
  }
  if (found.any_section) return join_sections(found);
  if (found.plain) {
    ValueText decoded("");
    decoded.add(*found.plain, /*percent_encoded=*/false);
    return decoded.finish();
  }
  return std::nullopt;
}

}  // namespace orvane
