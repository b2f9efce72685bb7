/*
 * Pins how SaveDirectory texts map to host paths when drives and shares are folders under
 * ORVANE_TEST_WINDOWS_ROOT.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "storage/save_directory.h"

// Where save directories live on a POSIX host.
namespace orvane {
namespace {

namespace fs = std::filesystem;

TEST(SaveDirectory, TestsUseTheirOwnWindowsRoot) { EXPECT_EQ(windows_root(), fs::path(ORVANE_TEST_WINDOWS_ROOT)); }

// UNC paths, in either slash style, go below unc/ by server and share, and drives to a lower-case
// letter: "E:\x" gives e/x. Relative texts get no root and stay relative.
TEST(SaveDirectory, FileSystemPathMapsUnderTheWindowsRoot) {
  const fs::path root(ORVANE_TEST_WINDOWS_ROOT);
  EXPECT_EQ(SaveDirectory(NetworkPath{"\\\\srv\\share\\dir/"}).join("n.pdf").file_system_path(),
            root / "unc/srv/share/dir/n.pdf");
  EXPECT_EQ(SaveDirectory(LocalPath("//srv/share/x")).file_system_path(), root / "unc/srv/share/x");
  EXPECT_EQ(SaveDirectory(LocalPath("E:\\x")).file_system_path(), root / "e/x");
  EXPECT_EQ(SaveDirectory(LocalPath("attachments_backup")).join("n.pdf").file_system_path(),
            fs::path("attachments_backup/n.pdf"));
  EXPECT_EQ(SaveDirectory(LocalPath("")).join("n.pdf").file_system_path(), fs::path("n.pdf"));
}

}  // namespace
}  // namespace orvane
