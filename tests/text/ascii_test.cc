#include "text/ascii.h"

#include <string_view>

#include <gtest/gtest.h>

namespace orvane {
namespace {

// Only A-Z fold: UTF-8 bytes and letters that Unicode would fold stay as they
// are, so a full-width or dotted capital never passes for an ASCII word.
TEST(Ascii, FoldsOnlyTheAsciiCapitals) {
  EXPECT_EQ(to_ascii_lower("Content-Type: UTF-8"), "content-type: utf-8");
  EXPECT_EQ(to_ascii_lower("İNVOICE Ｂ 发票"), "İnvoice Ｂ 发票");
  EXPECT_TRUE(equals_ignoring_ascii_case("BASE64", "base64"));
  EXPECT_FALSE(equals_ignoring_ascii_case("İmap", "imap"));
  EXPECT_FALSE(equals_ignoring_ascii_case("base64", "base6"));
  EXPECT_TRUE(starts_with_ignoring_ascii_case("[READ-ONLY] done", "[read-only]"));
  EXPECT_FALSE(starts_with_ignoring_ascii_case("[READ", "[read-only]"));
}

// A full-width letter, an Arabic-Indic digit or a byte of UTF-8 is no ASCII
// letter or digit, whatever the locale says.
TEST(Ascii, LettersAndDigitsAreAsciiOnly) {
  for (const char c : std::string_view("AZaz")) {
    SCOPED_TRACE(c);
    EXPECT_TRUE(is_ascii_letter(c));
    EXPECT_FALSE(is_ascii_digit(c));
  }
  for (const char c : std::string_view("09")) {
    SCOPED_TRACE(c);
    EXPECT_TRUE(is_ascii_digit(c));
    EXPECT_FALSE(is_ascii_letter(c));
  }
  for (const char c : std::string_view("@[`{/:\xC3\xA9\xD9\xA0")) {
    SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(c)));
    EXPECT_FALSE(is_ascii_letter(c));
    EXPECT_FALSE(is_ascii_digit(c));
  }
}

TEST(Ascii, HexValueOfEitherCaseOrMinusOne) {
  struct Case {
    char digit;
    int value;
  };
  for (const Case& c : {Case{'0', 0}, Case{'9', 9}, Case{'a', 10}, Case{'F', 15}, Case{'g', -1}, Case{'G', -1},
                        Case{'=', -1}, Case{'\xE5', -1}}) {
    SCOPED_TRACE(c.digit);
    EXPECT_EQ(hex_value(c.digit), c.value);
  }
}

}  // namespace
}  // namespace orvane
