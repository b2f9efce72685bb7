#include "storage/safe_filename.h"

#include <string>

#include <gtest/gtest.h>

#include "text/utf8.h"

namespace orvane {
namespace {

std::string repeat(std::string_view piece, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += piece;
  return out;
}

TEST(SafeFilename, ReplacesTheNineCharactersOnly) {
  struct Case {
    std::string name;
    std::string expected;
  };
  const Case cases[] = {
      {"a:b?.txt", "a_b_.txt"},
      {"05/06 x*y.pdf", "05_06 x_y.pdf"},
      {"<>:\"/\\|?*", "_________"},
      // Control characters, blanks and dots at the ends all stay.
      {" .a\tb. ", " .a\tb. "},
      {"发票（2024）.xlsx", "发票（2024）.xlsx"},
      {"\xEF\xBF\xBD\xEF\xBF\xBD.pdf", "\xEF\xBF\xBD\xEF\xBF\xBD.pdf"},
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
  const Case cases[] = {
      {"200 characters stay", repeat("a", 196) + ".pdf", repeat("a", 196) + ".pdf"},
      {"200 Chinese characters stay", repeat("发", 200), repeat("发", 200)},
      {"300 characters ending in .pdf", repeat("a", 296) + ".pdf", repeat("a", 196) + ".pdf"},
      {"201 Chinese characters", repeat("票", 197) + ".pdf", repeat("票", 196) + ".pdf"},
      {"250 characters without a dot", repeat("a", 250), repeat("a", 200)},
      {"a dot followed by 250 letters", "." + letters250, "." + repeat("b", 199)},
      {"dots only before the last dot", "..." + letters250, "..." + repeat("b", 197)},
      {"one letter, a dot, 250 letters", "a." + letters250, "." + letters250},
      {"30 letters, a dot, 210 letters", repeat("a", 30) + "." + repeat("b", 210),
       repeat("a", 19) + "." + repeat("b", 210)},
      {"an extension of exactly 200", repeat("a", 10) + "." + repeat("b", 199), "." + repeat("b", 199)},
      {"a name ending in a dot", repeat("a", 250) + ".", repeat("a", 199) + "."},
      {"an extension with spaces", repeat("a", 250) + ". b c", repeat("a", 195) + ". b c"},
      {"forbidden characters replaced first", repeat("?", 250) + ".pdf", repeat("_", 196) + ".pdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string answer = safe_filename(c.name);
    EXPECT_EQ(answer, c.expected);
  }
}

TEST(SplitExtension, FollowsWindowsPathRules) {
  struct Case {
    const char* name;
    const char* stem;
    const char* extension;
  };
  const Case cases[] = {
      {"a.tar.gz", "a.tar", ".gz"}, {"a.", "a", "."},          {".profile", ".profile", ""},
      {"..x", "..x", ""},           {"a..b", "a.", ".b"},      {"noext", "noext", ""},
      {"", "", ""},                 {"x. y z", "x", ". y z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [stem, extension] = split_extension(c.name);
    EXPECT_EQ(stem, c.stem);
    EXPECT_EQ(extension, c.extension);
  }
}

}  // namespace
}  // namespace orvane
