/*
 * Checks how attachment names are made fit for Windows and how a name is split into stem and
 * extension. safe_filename replaces forbidden or invisible characters one for one, drops dots and
 * spaces at the end, and limits the result to 200 code points. When it has to cut, it keeps an
 * extension of up to 16 code points, dot included, and takes a longer one for part of the name.
 * split_short_extension draws the line at the same length, while split_extension has no such
 * limit.
 */
#include "storage/file_naming.h"

#include <string>

#include <gtest/gtest.h>

#include "text/utf8.h"

namespace orvane {
namespace {

// `count` is in pieces, not bytes: repeat("发", 200) is 200 code points but 600 bytes in UTF-8,
// which shows up a limit that counts bytes.
std::string repeat(std::string_view piece, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += piece;
  return out;
}

TEST(SafeFilename, ReplacesWhatWindowsRefusesOrWhatDisguisesAName) {
  struct Case {
    std::string name;
    std::string expected;
  };
  // One underscore stands for one code point, however many bytes it has: "\r\n" gives two, U+202E
  // gives one. The name with a NUL needs its explicit length of 16, or the string would end at
  // "invoice.pdf". A name made of dots alone comes out empty, so callers must expect an empty
  // result.
  const Case cases[] = {
      {"a:b?.txt", "a_b_.txt"},
      {"05/06 x*y.pdf", "05_06 x_y.pdf"},
      {"<>:\"/\\|?*", "_________"},
      {std::string("invoice.pdf\0.exe", 16), "invoice.pdf_.exe"},
      {"a\tb\r\nc\x1F\x7F.pdf", "a_b__c__.pdf"},
      {"\x01\x02", "__"},
      // Shown by Explorer as "invoiceexe.pdf".
      {"invoice\u202Efdp.exe", "invoice_fdp.exe"},
      {"\u061C\u200E\u200F\u202A\u202B\u202C\u202D\u2066\u2067\u2068\u2069.pdf", "___________.pdf"},
      // The C1 controls (U+009B opens an escape sequence on a terminal) and
      // the zero width space show as nothing.
      {"a\u0080\u0085\u009B2J\u009F.pdf", "a___2J_.pdf"},
      {"发\u200B票.pdf", "发_票.pdf"},
      {"\u00A0\u200A\u200C\u200D", "\u00A0\u200A\u200C\u200D"},
      // Neighbours of the bidirectional controls are ordinary characters.
      {"\u200D\u2029\u2065\u206A", "\u200D\u2029\u2065\u206A"},
      // Windows drops dots and spaces at the end: "a.pdf." would land on
      // "a.pdf" while the log named another file.
      {"a.pdf.", "a.pdf"},
      {"a.pdf . .", "a.pdf"},
      {"...", ""},
      {" .a b", " .a b"},
      {"a?.", "a_"},
      {"发票（2024）.xlsx", "发票（2024）.xlsx"},
      {"\xEF\xBF\xBD\xEF\xBF\xBD.pdf", "\xEF\xBF\xBD\xEF\xBF\xBD.pdf"},
      // Bytes that are not UTF-8 are left alone.
      {"\xFF\x80.pdf", "\xFF\x80.pdf"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(safe_filename(c.name), c.expected);
  }
}

TEST(SafeFilename, BoundsTheLengthInCodePointsKeepingTheExtension) {
  struct Case {
    const char* what;
    std::string name;
    std::string expected;
  };
  const std::string letters250 = repeat("b", 250);
  // The kept extension counts towards the 200: 196 letters and ".pdf", or 184 letters and an
  // extension of 16. Trimming is needed after the cut as well: 199 letters and a space fill the
  // 200, and the space then goes, leaving 199.
  const Case cases[] = {
      {"200 characters stay", repeat("a", 196) + ".pdf", repeat("a", 196) + ".pdf"},
      {"200 Chinese characters stay", repeat("发", 200), repeat("发", 200)},
      {"300 characters ending in .pdf", repeat("a", 296) + ".pdf", repeat("a", 196) + ".pdf"},
      {"201 Chinese characters", repeat("票", 197) + ".pdf", repeat("票", 196) + ".pdf"},
      {"250 characters without a dot", repeat("a", 250), repeat("a", 200)},
      {"a dot followed by 250 letters", "." + letters250, "." + repeat("b", 199)},
      {"dots only before the last dot", "..." + letters250, "..." + repeat("b", 197)},
      {"an extension of 16 stays whole", repeat("a", 250) + "." + repeat("b", 15),
       repeat("a", 184) + "." + repeat("b", 15)},
      // A longer "extension" is part of the name.
      {"an extension of 17 is cut like a name", repeat("a", 250) + "." + repeat("b", 16), repeat("a", 200)},
      {"one letter, a dot, 250 letters", "a." + letters250, "a." + repeat("b", 198)},
      {"30 letters, a dot, 210 letters", repeat("a", 30) + "." + repeat("b", 210),
       repeat("a", 30) + "." + repeat("b", 169)},
      {"a name ending in dots", repeat("a", 250) + "...", repeat("a", 200)},
      {"a cut that ends in a space", repeat("a", 199) + " " + repeat("b", 50), repeat("a", 199)},
      {"an extension with spaces", repeat("a", 250) + ". b c", repeat("a", 195) + ". b c"},
      {"forbidden characters replaced first", repeat("?", 250) + ".pdf", repeat("_", 196) + ".pdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string answer = safe_filename(c.name);
    EXPECT_EQ(answer, c.expected);
  }
}

TEST(SafeFilename, StaysLinearOnHugeNames) {
  // Cut without trying every length: a quadratic cut of these takes minutes.
  const std::string huge_extension = "a." + repeat("b", 1 << 20);
  EXPECT_EQ(safe_filename(huge_extension), "a." + repeat("b", 198));
  const std::string huge_name = repeat("发", 1 << 20) + ".pdf";
  EXPECT_EQ(safe_filename(huge_name), repeat("发", 196) + ".pdf");
}

TEST(SplitExtension, FollowsWindowsPathRules) {
  struct Case {
    const char* name;
    const char* stem;
    const char* extension;
  };
  // The split is at the last dot, unless nothing but dots comes before it: "..x" has no extension,
  // while "a..b" gives "a." and ".b". A lone final dot is an extension of its own. Stem and
  // extension joined give the name back in each row.
  const Case cases[] = {
      {"a.tar.gz", "a.tar", ".gz"},
      {"a.", "a", "."},
      {".profile", ".profile", ""},
      {"..x", "..x", ""},
      {"a..b", "a.", ".b"},
      {"noext", "noext", ""},
      {"", "", ""},
      {"x. y z", "x", ". y z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [stem, extension] = split_extension(c.name);
    EXPECT_EQ(stem, c.stem);
    EXPECT_EQ(extension, c.extension);
  }
}

TEST(SplitShortExtension, TakesALongExtensionForPartOfTheName) {
  struct Case {
    std::string name;
    std::string stem;
    std::string extension;
  };
  // The limit of 16 includes the dot and counts code points, so a dot and 15 Chinese characters
  // still pass at 46 bytes. ".2024-01-15 final" has 17 and stays in the stem, which keeps a date
  // in a title from being taken for an extension.
  const Case cases[] = {
      {"a.pdf", "a", ".pdf"},
      {"a." + repeat("x", 15), "a", "." + repeat("x", 15)},
      {"a." + repeat("x", 16), "a." + repeat("x", 16), ""},
      {"a." + repeat("发", 15), "a", "." + repeat("发", 15)},
      {"报表.2024-01-15 final", "报表.2024-01-15 final", ""},
      {".profile", ".profile", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [stem, extension] = split_short_extension(c.name);
    EXPECT_EQ(stem, c.stem);
    EXPECT_EQ(extension, c.extension);
  }
}

}  // namespace
}  // namespace orvane
