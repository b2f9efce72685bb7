/*
 * Checks the purely textual side of Windows paths: one canonical spelling with single backslashes,
 * and the drive or share a path starts with.
 */
#include "platform/path.h"

#include <string>

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(CanonicalWindowsPath, FollowsWindowsRules) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"", "."},
      {".", "."},
      {"./.", "."},
      {"a", "a"},
      {"a/b", "a\\b"},
      {"a//b\\\\c", "a\\b\\c"},
      {"a/./b/", "a\\b"},
      {"a/../b", "a\\..\\b"},
      {"..", ".."},
      {"D:/归档//发票/", "D:\\归档\\发票"},
      {"D:\\", "D:\\"},
      {"D:", "D:"},
      {"D:x/y", "D:x\\y"},
      {"é:x/../y", "é:x\\..\\y"},  // any one character and a colon is a drive
      {"/", "\\"},
      {"/srv/x/", "\\srv\\x"},
      {"//srv/share", "\\\\srv\\share\\"},
      {"//srv/share/", "\\\\srv\\share\\"},
      {"//srv/share//a/./b/", "\\\\srv\\share\\a\\b"},
      {"\\\\Srv\\Share\\A", "\\\\Srv\\Share\\A"},
      {"\\\\srv", "\\\\srv\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(canonical_windows_path(c.text), c.expected);
  }
}

// The volume has no closing backslash, even for a share, and is empty when the path names none.
TEST(WindowsVolumeText, NamesTheShareOrDrive) {
  EXPECT_EQ(windows_volume_text("//srv/share/a/b"), "\\\\srv\\share");
  EXPECT_EQ(windows_volume_text("\\\\srv"), "\\\\srv");
  EXPECT_EQ(windows_volume_text("d:\\a"), "d:");
  EXPECT_EQ(windows_volume_text("\\a"), "");
  EXPECT_EQ(windows_volume_text("a"), "");
}

}  // namespace
}  // namespace orvane
