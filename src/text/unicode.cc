#include "text/unicode.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "text/utf8.h"

namespace orvane {

std::string to_lower(std::string_view utf8) {
  // Straight from UTF-8 to UTF-8: a long body text is not held a second
  // time as UTF-16. Ill-formed text takes the UTF-16 way, which reads each
  // bad sequence as U+FFFD.
  if (is_valid_utf8(utf8)) {
    std::string out;
    out.reserve(utf8.size());
    icu::StringByteSink<std::string> sink(&out);
    UErrorCode status = U_ZERO_ERROR;
    icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())), sink, nullptr,
                              status);
    if (U_SUCCESS(status)) return out;
  }
  icu::UnicodeString text =
      icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  text.toLower(icu::Locale::getRoot());
  std::string out;
  text.toUTF8String(out);
  return out;
}

bool is_unicode_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

bool is_decimal_digit(char32_t c) { return u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER; }

bool is_default_ignorable(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT) != 0;
}

std::string_view trim_unicode_space(std::string_view utf8) {
  std::size_t begin = 0;
  while (begin < utf8.size()) {
    std::size_t next = begin;
    const auto c = next_code_point(utf8, next);
    if (!c || !is_unicode_space(*c)) break;
    begin = next;
  }
  std::size_t end = utf8.size();
  while (end > begin) {
    // Step back to the start of the last code point.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(utf8[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    std::size_t next = start;
    const auto c = next_code_point(utf8, next);
    if (!c || next != end || !is_unicode_space(*c)) break;
    end = start;
  }
  return utf8.substr(begin, end - begin);
}

}  // namespace orvane
