#include "config/escape_repair.h"

#include <optional>
#include <stdexcept>

#include "text/replace.h"
#include "text/utf8.h"

namespace orvane {
namespace {

constexpr std::string_view kKey = "\"directory\"";

// Unicode's White_Space, and U+001C..U+001F, which some readers of JSON
// also skip.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_json_white_space(char32_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::size_t skip_white_space(std::string_view text, std::size_t pos, bool (*white)(char32_t)) {
  while (pos < text.size()) {
    std::size_t next = pos;
    const std::optional<char32_t> c = next_code_point(text, next);
    if (!c || !white(*c)) break;
    pos = next;
  }
  return pos;
}

// The place of the quote that closes a JSON string whose text starts at
// `pos`: a backslash takes the character after it along, whatever it is.
std::size_t closing_quote_of_string(std::string_view text, std::size_t pos) {
  while ((pos = text.find_first_of("\"\\", pos)) != std::string_view::npos) {
    if (text[pos] == '"') return pos;
    pos += 2;
  }
  return std::string_view::npos;
}

// The quoted value after the key that ends just before `pos`: white space,
// a colon, white space and a value that runs to the next quote, or with
// `as_json_string` to the quote that ends it as a JSON string. Returns the
// value's place (after its opening quote) and the end of the pair.
std::optional<std::pair<std::size_t, std::size_t>> value_after_key(std::string_view text, std::size_t pos,
                                                                   bool (*white)(char32_t), bool as_json_string) {
  pos = skip_white_space(text, pos, white);
  if (pos >= text.size() || text[pos] != ':') return std::nullopt;
  pos = skip_white_space(text, pos + 1, white);
  if (pos >= text.size() || text[pos] != '"') return std::nullopt;
  const std::size_t close = as_json_string ? closing_quote_of_string(text, pos + 1) : text.find('"', pos + 1);
  if (close == std::string_view::npos) return std::nullopt;
  return std::make_pair(pos + 1, close + 1);
}

}  // namespace

std::string fix_directory_path(std::string_view value) {
  constexpr std::string_view kPlaceholder = "__DOUBLE_BACKSLASH__";
  std::string fixed = replace_all(value, R"(\\)", kPlaceholder);
  fixed = replace_all(fixed, R"(\)", R"(\\)");
  fixed = replace_all(fixed, kPlaceholder, R"(\\)");
  return R"("directory": ")" + fixed + '"';
}

std::vector<DirectoryOccurrence> find_directory_values(std::string_view text) {
  if (!is_valid_utf8(text)) throw std::invalid_argument("配置文本不是有效的 UTF-8");
  // One pass: white space holds no quote, so a key that is not followed by
  // a value leaves nothing to look at twice, and a value ends at the first
  // quote after it.
  std::vector<DirectoryOccurrence> found;
  std::size_t pos = 0;
  while ((pos = text.find(kKey, pos)) != std::string_view::npos) {
    const auto value = value_after_key(text, pos + kKey.size(), is_white_space, /*as_json_string=*/false);
    if (!value) {
      ++pos;
      continue;
    }
    const auto [value_start, end] = *value;
    found.push_back({pos, end - pos, std::string(text.substr(value_start, end - 1 - value_start))});
    pos = end;
  }
  return found;
}

std::vector<TextPair> find_text_pairs(std::string_view text) {
  std::vector<TextPair> found;
  std::size_t pos = 0;
  // Each stretch between two quotes is read by at most three tries (as a
  // key, after a key, as a value), so the scan stays linear; an escaped
  // quote inside a value is passed over as JSON passes over it.
  while ((pos = text.find('"', pos)) != std::string_view::npos) {
    const std::size_t key_end = text.find_first_of("\"\\", pos + 1);
    if (key_end == std::string_view::npos) break;
    if (text[key_end] == '"') {
      if (const auto value = value_after_key(text, key_end + 1, is_json_white_space, /*as_json_string=*/true)) {
        const auto [value_start, end] = *value;
        const std::string_view key = text.substr(pos + 1, key_end - pos - 1);
        found.push_back({pos, key, text.substr(value_start, end - 1 - value_start)});
        pos = end;
        continue;
      }
    }
    ++pos;
  }
  return found;
}

std::string repair_directory_escapes(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 64);
  std::size_t copied = 0;
  for (const DirectoryOccurrence& occurrence : find_directory_values(text)) {
    out.append(text.substr(copied, occurrence.offset - copied));
    out += fix_directory_path(occurrence.value);
    copied = occurrence.offset + occurrence.length;
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace orvane
