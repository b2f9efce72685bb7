#include "storage/saved_file_names.h"

#include <string>

#include <gtest/gtest.h>

#include "platform/file_names.h"
#include "platform/file_write.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

constexpr std::string_view STAMP = "20240101_120000";

TEST(SavedFileNames, NumbersNamesThisMessageAlreadyWrote) {
  testing::TempDir dir;
  SavedFileNames names;
  EXPECT_EQ(names.choose(STAMP, "a.pdf", dir.path()), "20240101_120000_a.pdf");
  names.record_written("20240101_120000_a.pdf");
  EXPECT_EQ(names.choose(STAMP, "a.pdf", dir.path()), "20240101_120000_a (2).pdf");
  names.record_written("20240101_120000_a (2).pdf");
  EXPECT_EQ(names.choose(STAMP, "a.pdf", dir.path()), "20240101_120000_a (3).pdf");
  // A name that happens to look numbered is numbered in its own turn.
  EXPECT_EQ(names.choose(STAMP, "a (2).pdf", dir.path()), "20240101_120000_a (2) (2).pdf");
  EXPECT_EQ(names.choose(STAMP, "b.pdf", dir.path()), "20240101_120000_b.pdf");
}

TEST(SavedFileNames, NumberGoesBeforeTheExtension) {
  testing::TempDir dir;
  struct Case {
    const char* name;
    const char* second;
  };
  const Case cases[] = {
      {"report.tar.gz", "20240101_120000_report.tar (2).gz"},
      {".profile", "20240101_120000_.profile (2)"},
      {"noext", "20240101_120000_noext (2)"},
      {"a.", "20240101_120000_a (2)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SavedFileNames names;
    names.record_written(names.choose(STAMP, c.name, dir.path()));
    EXPECT_EQ(names.choose(STAMP, c.name, dir.path()), c.second);
  }
}

TEST(SavedFileNames, LongNamesFitTheHostKeepingTheExtension) {
  testing::TempDir dir;
  std::string name;
  for (int i = 0; i < 196; ++i) name += "票";
  name += ".xlsx";
  SavedFileNames names;
  const std::string first = names.choose(STAMP, name, dir.path());
  names.record_written(first);
  const std::string second = names.choose(STAMP, name, dir.path());
  for (const std::string& chosen : {first, second}) {
    SCOPED_TRACE(chosen);
    EXPECT_LE(file_name_units(chosen), file_name_limit(dir.path()));
    EXPECT_TRUE(chosen.starts_with("20240101_120000_票"));
    EXPECT_TRUE(chosen.ends_with(".xlsx"));
  }
  EXPECT_NE(first, second);
  EXPECT_TRUE(second.ends_with(" (2).xlsx"));
  // And the host really takes them.
  if (!testing::host_takes_longest_names(dir.path())) {
    GTEST_SKIP() << "this host's file system takes fewer Chinese characters in a name than Windows does (Wine on ext4)";
  }
  for (const std::string& chosen : {first, second}) write_file_atomically(dir / chosen, "x");
}

}  // namespace
}  // namespace orvane
