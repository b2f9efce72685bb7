#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "storage/ensure_directory.h"
#include "storage/storage_fixture.h"
#include "support/log_capture.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// On a POSIX host a drive is a folder under the Windows root; like a share,
// it is never created.
TEST(EnsureDirectoryExists, MissingDriveIsNeverCreated) {
  testing::ScopedWorkingDirectory cwd;
  ASSERT_FALSE(fs::exists(fs::path(ORVANE_TEST_WINDOWS_ROOT) / "q"));
  testing::LogCapture log;
  const SaveDirectory directory = ensure_directory_exists("Q:\\发票", nullptr);
  EXPECT_EQ(directory.text(), "attachments_emergency");
  EXPECT_THAT(log.lines(), ElementsAre("创建目录失败: 驱动器不存在 Q:",
                                       "使用紧急备份目录: " + cwd.absolute("attachments_emergency")));
  EXPECT_FALSE(fs::exists(fs::path(ORVANE_TEST_WINDOWS_ROOT) / "q"));
}

}  // namespace
}  // namespace orvane
