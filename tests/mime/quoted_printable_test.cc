/*
 * Runs a table of encoded strings through decode_quoted_printable and compares each result with
 * the expected bytes.
 */
#include "mime/quoted_printable.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(DecodeQuotedPrintable, DecodesEscapesAndSoftBreaks) {
  struct Case {
    const char* name;
    std::string_view in;
    std::string_view expected;
  };
  // In "1+1=2 =G1 =" the first two equals signs stay, as no two hex digits follow, while the last
  // one ends the input and vanishes like a soft break.
  const Case cases[] = {
      {"escapes in either case", "=E4=BD=a0=e5=A5=BD", "你好"},
      {"soft break crlf", "ab=\r\ncd", "abcd"},
      {"soft break lf", "ab=\ncd", "abcd"},
      {"blanks before a soft break", "ab= \t\r\ncd", "abcd"},
      {"soft break at the end", "ab=", "ab"},
      {"hard breaks stay", "a \r\nb\r\n", "a \r\nb\r\n"},
      {"lone equals stays", "1+1=2 =G1 =", "1+1=2 =G1 "},
      {"equals before the end", "a=4", "a=4"},
      {"raw 8-bit bytes stay", "\xC4\xE3", "\xC4\xE3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode_quoted_printable(c.in), c.expected);
  }
}

}  // namespace
}  // namespace orvane
