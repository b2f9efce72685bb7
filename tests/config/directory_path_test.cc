#include "config/directory_path.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace orvane {
namespace {

struct PathCase {
  const char* directory;
  const char* expected;
};

// Values as they stand in the configuration document after JSON decoding.
const PathCase kWorkedExamples[] = {
    {R"(\\server\share\dir)", R"(\\server\share\dir)"},
    {R"(\\\\server\\share\\dir)", R"(\\server\share\dir)"},
    {R"(\server\share\dir)", R"(\\server\share\dir)"},  // what the escape repair leaves
    {R"(\\\server\share)", R"(\\server\share)"},
    {R"(\\server\share\)", R"(\\server\share)"},
    {R"(\\server\share/sub/.)", R"(\\server\share\sub)"},
    {R"(//server/share/x)", R"(\\server\share\x)"},
    {R"(C:\\data\\..\\x)", R"(C:\x)"},
    {R"(C:/a/b/../c)", R"(C:\a\c)"},
    {R"(C:\..)", R"(C:\)"},
    {R"(dir\.\sub\\)", R"(dir\sub)"},
    {R"(a\..\..\b)", R"(..\b)"},
    {R"(\\server\share\..\x)", R"(\\server\x)"},
    {R"(\\server\share\a\..\..\..\y)", R"(\\y)"},
    {R"(a\..)", R"(.)"},
    {R"(\)", R"(\\.)"},
    // Edge cases.
    {"", ""},
    {R"(\temp\x)", R"(\\temp\x)"},
    {R"(\\)", R"(\\.)"},
    {R"(\\server\..)", R"(\\.)"},
    {R"(C:\)", R"(C:\)"},
    {R"(C:\x\)", R"(C:\x)"},
    {R"(D:x\..\y)", R"(D:y)"},
    {R"(\\.\pipe\x)", R"(\\pipe\x)"},
    {R"(\\?\C:\x\..\y)", R"(\\?\C:\y)"},
    {R"(\\服务器\共享\客户\01甲)", R"(\\服务器\共享\客户\01甲)"},
    {R"(relative/./sub//x)", R"(relative\sub\x)"},
    {R"(é:x\..\y)", R"(é:y)"},  // a drive is any one character and a colon
    {R"(é:\..)", R"(é:\)"},
};

TEST(NormalizeDirectoryPath, WorkedExamplesAndEdgeCases) {
  for (const PathCase& c : kWorkedExamples) {
    SCOPED_TRACE(c.directory);
    EXPECT_EQ(normalize_directory_path(c.directory), c.expected);
  }
}

// Single, doubled and quadrupled separators all end as one; the leading run
// decides how many backslashes open the result.
TEST(NormalizeDirectoryPath, LeadingBackslashRuns) {
  const char* const expected[] = {
      R"(\\server\share)",   // 1
      R"(\\server\share)",   // 2
      R"(\\server\share)",   // 3
      R"(\\server\share)",   // 4
      R"(\\server\share)",   // 5
      R"(\\server\share)",   // 6
      R"(\\\server\share)",  // 7 leaves three
      R"(\\server\share)",   // 8
  };
  for (std::size_t n = 1; n <= 8; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(normalize_directory_path(std::string(n, '\\') + R"(server\share)"), expected[n - 1]);
  }
}

// A value is normalised once. These results are not fixed points because
// the one-backslash form is read as a network path on a second pass; the
// first pass gives the local, rooted form the folder stands for.
TEST(NormalizeDirectoryPath, ForwardSlashRootsStayLocal) {
  const PathCase cases[] = {
      {"/data/in", R"(\data\in)"},
      {"/", R"(\)"},
      {"//server/share/", R"(\\server\share\)"},  // the share root keeps its separator
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.directory);
    EXPECT_EQ(normalize_directory_path(c.directory), c.expected);
  }
}

void expect_fixed_point(const std::string& directory) {
  SCOPED_TRACE(directory);
  const std::string once = normalize_directory_path(directory);
  EXPECT_EQ(normalize_directory_path(once), once);
}

TEST(NormalizeDirectoryPath, WorkedResultsAreFixedPoints) {
  for (const PathCase& c : kWorkedExamples) expect_fixed_point(c.directory);
}

// Directories as people write them: a local, drive or network start, names
// with "." and "..", separators single, doubled, quadrupled or "/", with or
// without a trailing one.
TEST(NormalizeDirectoryPath, GeneratedDirectoriesAreFixedPoints) {
  const std::vector<std::string> starts = {"",   R"(\)",   R"(\\)", R"(\\\)",  R"(\\\\)",  R"(\\\\\)",
                                           "C:", R"(C:\)", "C:/",   R"(d:\\)", R"(\\\\\\)"};
  const std::vector<std::string> names = {"server", "share", "01客户", ".", "..", "a b", "x.y", "..."};
  const std::vector<std::string> separators = {R"(\)", R"(\\)", R"(\\\)", R"(\\\\)", "/", "//", R"(\/)"};
  std::mt19937 random(20240115);
  const auto pick = [&](const std::vector<std::string>& from) {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
  };
  for (int i = 0; i < 5000; ++i) {
    std::string directory = pick(starts) + pick(names);
    const int more = std::uniform_int_distribution<int>(0, 5)(random);
    for (int k = 0; k < more; ++k) directory += pick(separators) + pick(names);
    if (random() % 3 == 0) directory += pick(separators);
    expect_fixed_point(directory);
  }
}

}  // namespace
}  // namespace orvane
