#include "config/escape_repair.h"

#include <memory>
#include <stdexcept>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "text/replace.h"
#include "text/utf8.h"

namespace orvane {
namespace {

const icu::RegexPattern& directory_pattern() {
  // ICU's \s lacks U+000B, U+0085 and U+001C..U+001F; the explicit classes
  // take in every character that counts as white space.
  static const std::unique_ptr<icu::RegexPattern> pattern = [] {
    UErrorCode status = U_ZERO_ERROR;
    UParseError error;
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(
        icu::UnicodeString::fromUTF8(R"re("(directory)"[\s\p{White_Space}\x{1C}-\x{1F}]*:[\s\p{White_Space}\x{1C}-\x{1F}]*"([^"]*)")re"),
        0, error, status));
    if (U_FAILURE(status)) throw std::logic_error("directory pattern does not compile");
    return compiled;
  }();
  return *pattern;
}

std::string to_utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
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
  // Offsets are counted on the converted text, which matches the bytes only
  // when every byte was part of a character.
  if (!is_valid_utf8(text)) throw std::invalid_argument("配置文本不是有效的 UTF-8");
  const icu::UnicodeString source =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(directory_pattern().matcher(source, status));
  if (U_FAILURE(status)) throw std::runtime_error("cannot search the configuration text");

  // The matcher counts UTF-16 units; the offsets count UTF-8 bytes.
  std::vector<DirectoryOccurrence> found;
  int32_t counted = 0;
  std::size_t offset = 0;
  while (matcher->find(status) && U_SUCCESS(status)) {
    const int32_t start = matcher->start(status);
    const int32_t end = matcher->end(status);
    offset += to_utf8(source.tempSubStringBetween(counted, start)).size();
    const std::size_t length = to_utf8(source.tempSubStringBetween(start, end)).size();
    found.push_back({offset, length, to_utf8(matcher->group(2, status))});
    offset += length;
    counted = end;
  }
  if (U_FAILURE(status)) throw std::runtime_error("cannot search the configuration text");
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
