#include "config/escape_repair.h"

#include <gtest/gtest.h>

#include "config/config_document.h"

namespace orvane {
namespace {

// Each value as written between its quotes in a file whose first parse
// failed, the same place after the rewrite, and what the second parse yields.
TEST(RepairDirectoryEscapes, RewritesOddBackslashRuns) {
  struct Case {
    const char* in_file;
    const char* rewritten;
    const char* parsed;
  };
  const Case cases[] = {
      {R"(\\server\share\in)", R"(\\server\\share\\in)", R"(\server\share\in)"},
      {R"(\\\\server\\share\\in)", R"(\\\\server\\share\\in)", R"(\\server\share\in)"},
      {R"(D:\\data\in)", R"(D:\\data\\in)", R"(D:\data\in)"},
      {R"(D:\temp\files)", R"(D:\\temp\\files)", R"(D:\temp\files)"},
      {R"(a\\\b)", R"(a\\\\b)", R"(a\\b)"},
      {R"(\\server\share\)", R"(\\server\\share\\)", R"(\server\share\)"},
      {"x__DOUBLE_BACKSLASH__y", R"(x\\y)", R"(x\y)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in_file);
    const std::string text = std::string(R"({"directory": ")") + c.in_file + "\"}";
    const std::string repaired = repair_directory_escapes(text);
    EXPECT_EQ(repaired, std::string(R"({"directory": ")") + c.rewritten + "\"}");
    EXPECT_EQ(ConfigDocument::parse(repaired)["directory"], c.parsed);
  }
}

TEST(RepairDirectoryEscapes, FindsTheKeyAcrossAnyUnicodeWhiteSpace) {
  struct Case {
    const char* text;
    const char* repaired;
  };
  const Case cases[] = {
      {"{\"directory\"\n  :   \"a\\b\"}", "{\"directory\": \"a\\\\b\"}"},
      {"{\"directory\"\u3000:\u00A0\"a\"}", "{\"directory\": \"a\"}"},
      {"{\"directory\"\v:\x1C\"a\"}", "{\"directory\": \"a\"}"},
      // Only the exact lower-case key with a text value is touched.
      {"{\"Directory\": \"a\\b\", \"directory_x\": \"a\\b\", \"directory\": 5}",
       "{\"Directory\": \"a\\b\", \"directory_x\": \"a\\b\", \"directory\": 5}"},
      // The replacement is literal: "$1" and backslashes are not expanded.
      {"[{\"directory\":\"$1\\\\x\"},{\"directory\":\"\"}]", "[{\"directory\": \"$1\\\\x\"},{\"directory\": \"\"}]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(repair_directory_escapes(c.text), c.repaired);
  }
}

// Offsets count bytes, also after wide characters and odd white space, so a
// tool can point at the line of each value.
TEST(FindDirectoryValues, GivesEachOccurrenceWithItsByteOffset) {
  const std::string text = "{\"备注\": \"发票\",\n \"directory\"\u3000: \"\\\\fs\\in\", \"directory\":\"\"}";
  const std::vector<DirectoryOccurrence> found = find_directory_values(text);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(text.substr(found[0].offset, found[0].length), "\"directory\"\u3000: \"\\\\fs\\in\"");
  EXPECT_EQ(found[0].value, "\\\\fs\\in");
  EXPECT_EQ(text.substr(found[1].offset, found[1].length), "\"directory\":\"\"");
  EXPECT_EQ(found[1].value, "");
  EXPECT_THROW(find_directory_values("{\"directory\": \"\xFF\"}"), std::invalid_argument);
}

}  // namespace
}  // namespace orvane
