// Full paths longer than MAX_PATH (260 characters), as deep folders on shares
// give them: Windows refuses such a path unless it is passed in its
// extended-length form ("\\?\UNC\server\share\..."), which the platform layer
// does for every file call.
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/file_system.h"
#include "platform/path.h"
#include "storage/folder_choice.h"
#include "storage/save_attachment.h"
#include "storage/storage_fixture.h"
#include "support/log_capture.h"
#include "support/log_lines.h"
#include "text/utf8.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using test_support::LineMatchers;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using test_support::operator+;
using test_support::ScopedWorkingDirectory;
using test_support::share_steps;
using test_support::TestShare;

// A run with a usable configuration logs the share log-in step.
constexpr bool kLogShareLogin = true;
constexpr std::size_t kMaxPath = 260;
constexpr std::string_view kName = "20240101_120000_二〇二四年第一季度发票.pdf";
const std::string kPayload = "%PDF-1.4 季度发票";

// Twelve levels of 22 characters each, Chinese and ASCII mixed.
std::string deep_folders() {
  std::string rest;
  for (int level = 1; level <= 12; ++level) {
    if (!rest.empty()) rest += "\\";
    rest += "第" + std::to_string(level + 10) + "层_finance-archive-x";
  }
  return rest;
}

PayloadSource bytes(const std::string& payload) {
  return [payload] { return std::optional<std::string>(payload); };
}

TEST(LongPaths, DeepShareFolderIsCreatedProbedAndWritten) {
  ScopedWorkingDirectory cwd;
  TestShare share;
  const std::string target = share.unc(deep_folders());
  const SaveDirectory file_path = SaveDirectory(NetworkPath{target}).join(kName);
  ASSERT_GT(code_point_count(file_path.text()), kMaxPath);

  test_support::LogCapture log;
  const SaveDirectory directory = ensure_directory_exists(target, kLogShareLogin);
  EXPECT_TRUE(directory.is_network());
  EXPECT_EQ(directory.text(), target);
  EXPECT_THAT(log.lines(), ElementsAreArray(share_steps(target) + LineMatchers{"网络路径不存在，尝试创建...",
                                                                               "网络路径创建成功: " + target,
                                                                               "网络路径可写: " + target}));

  EXPECT_EQ(save_attachment(bytes(kPayload), directory.join(kName), kName), SaveOutcome::saved);
  EXPECT_TRUE(directory.join(kName).exists());
  EXPECT_EQ(stored_file_size(directory.join(kName).file_system_path()), kPayload.size());
  EXPECT_FALSE(directory.join("test_write.tmp").exists());
  // A second message finds the deep folder there and probes it again.
  EXPECT_TRUE(ensure_directory_exists(target, kLogShareLogin).is_network());
}

TEST(LongPaths, DeepLocalFolderIsCreatedAndWritten) {
  ScopedWorkingDirectory cwd;
  const std::string target = path_to_utf8(cwd.path()) + "\\" + deep_folders();
  ASSERT_GT(code_point_count(target) + 1 + code_point_count(kName), kMaxPath);

  test_support::LogCapture log;
  const SaveDirectory directory = ensure_directory_exists(target, kLogShareLogin);
  EXPECT_FALSE(directory.is_network());
  EXPECT_THAT(log.lines(), IsEmpty());
  EXPECT_EQ(save_attachment(bytes(kPayload), directory.join(kName), kName), SaveOutcome::saved);
  EXPECT_EQ(stored_file_size(directory.join(kName).file_system_path()), kPayload.size());
}

}  // namespace
}  // namespace orvane
