#pragma once

#include <string>
#include <string_view>

// Unicode properties and case mapping, from ICU.
namespace orvane {

// Full Unicode lower-casing, independent of any locale: "İ" becomes "i" plus
// U+0307 and a final capital sigma becomes "ς". Invalid UTF-8 bytes come out
// as U+FFFD.
std::string to_lower(std::string_view utf8);

// True for characters with the Unicode White_Space property (space, tab,
// line breaks, no-break space, U+3000 and the rest).
bool is_unicode_space(char32_t c);

// True for every Unicode decimal digit (general category Nd), fullwidth and
// other scripts' digits included.
bool is_decimal_digit(char32_t c);

// True for the characters Unicode marks Default_Ignorable_Code_Point: shown
// as nothing at all (U+200B, U+2060, U+FEFF, U+3164, the tag characters
// U+E0000 to U+E007F ...), yet a text holding one differs from the same text
// without it.
bool is_default_ignorable(char32_t c);

// The text without Unicode white space at either end.
std::string_view trim_unicode_space(std::string_view utf8);

}  // namespace orvane
