#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "storage/folder_choice.h"
#include "storage/storage_fixture.h"
#include "support/temp_dir.h"
#include "support/log_capture.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// On a POSIX host a drive is a folder under the Windows root; like a share,
// it is never created.
TEST(EnsureDirectoryExists, MissingDriveIsNeverCreated) {
  test_support::ScopedWorkingDirectory cwd;
  ASSERT_FALSE(fs::exists(fs::path(ORVANE_TEST_WINDOWS_ROOT) / "q"));
  test_support::LogCapture log;
  const SaveDirectory directory = ensure_directory_exists("Q:\\发票");
  EXPECT_EQ(directory.text(), "attachments_emergency");
  EXPECT_THAT(log.lines(), ElementsAre("创建目录失败: 驱动器不存在 Q:",
                                       "使用紧急备份目录: " + cwd.absolute("attachments_emergency")));
  EXPECT_FALSE(fs::exists(fs::path(ORVANE_TEST_WINDOWS_ROOT) / "q"));
}

// Anyone with write access to the share can put a link where a probe
// might be written; the probe must neither write through it, nor create the
// file it points to, nor remove it.
TEST(EnsureDirectoryExists, ProbeNeverWritesThroughALinkAtItsName) {
  test_support::ScopedWorkingDirectory cwd;
  test_support::TestShare share;
  test_support::write_file(cwd / "ledger.xlsx", "the only copy");
  struct Case {
    const char* name;
    fs::path target;
  };
  const Case cases[] = {{"link to a file", cwd / "ledger.xlsx"}, {"dangling link", cwd / "created.txt"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path link = share.folder() / "test_write.tmp";
    fs::create_symlink(c.target, link);
    const SaveDirectory directory = ensure_directory_exists(share.unc());
    EXPECT_EQ(directory.text(), share.unc());
    EXPECT_EQ(fs::read_symlink(link), c.target);
    fs::remove(link);
  }
  EXPECT_EQ(test_support::read_file(cwd / "ledger.xlsx"), "the only copy");
  EXPECT_FALSE(fs::exists(cwd / "created.txt"));
}

}  // namespace
}  // namespace orvane
