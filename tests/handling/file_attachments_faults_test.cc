// Filing attachments while the file system fails or another writer files
// into the same folder: no file that was there is ever replaced, and a
// message whose attachment could not be filed stays unfiled.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "handling/file_attachments.h"
#include "platform/path.h"
#include "storage/file_naming.h"
#include "storage/save_directory.h"
#include "storage/storage_fixture.h"
#include "support/file_step_fault.h"
#include "support/log_capture.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using test_support::file_name_of;
using test_support::ScopedFileStepFault;
using test_support::TestShare;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using FilingFaults = test_support::FilingTest;

const ConfigDocument config = {{"mail_password", "secret"}};

constexpr std::string_view kStamp = "20240312_094130";
const std::string kReceived =
    "Received: from mx.supplier.example by mail.example.com with ESMTPS;\r\n"
    "\tTue, 12 Mar 2024 09:41:30 +0800\r\n";

std::string stamped(std::string_view name) { return fmt::format("{}_{}", kStamp, name); }

// A multipart/mixed message with one attachment per (name, bytes).
ParsedMessage message_with(const std::vector<std::pair<std::string, std::string>>& files) {
  std::string bytes = kReceived + "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n";
  for (const auto& [name, body] : files) {
    bytes += fmt::format(
        "--b\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment; filename*=UTF-8''{}\r\n\r\n{}\r\n",
        name, body);
  }
  return ParsedMessage::parse(bytes + "--b--\r\n");
}

AttachmentFiling file_for_run(const ParsedMessage& message, const std::string& directory) {
  return file_attachments(message, {}, config, directory, AttachmentAction::save);
}

bool has_line_starting(const std::vector<std::string>& lines, std::string_view start) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.starts_with(start); });
}

// A look at a name that fails for another reason than "not there" (EIO on a
// disk, a share that blinks) must not free the name: the earlier invoice
// there would be replaced. The attachment fails instead and the message stays
// unseen for the next run.
TEST_F(FilingFaults, OnlyADefiniteNotThereFreesAName) {
  TestShare share;
  struct Case {
    const char* what;
    std::string directory;
    fs::path folder;
  };
  const Case cases[] = {
      {"a share", share.unc(), share.folder()},
      {"a local folder", path_to_utf8(local_dir.path()), local_dir.path()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::write_file(c.folder / stamped("invoice.pdf"), "the earlier invoice");
    int failures_left = 1;
    ScopedFileStepFault fault([&](FileStep step, const fs::path& path) {
      if (step != FileStep::look || file_name_of(path) != stamped("invoice.pdf") || failures_left == 0) {
        return std::error_code();
      }
      --failures_left;
      return std::make_error_code(std::errc::io_error);
    });
    test_support::LogCapture log;
    const AttachmentFiling filing = file_for_run(message_with({{"invoice.pdf", "another invoice"}}), c.directory);
    EXPECT_THAT(saved_paths(filing.files), IsEmpty());
    EXPECT_EQ(unsaved_count(filing.files), 1u);
    EXPECT_EQ(test_support::read_file(c.folder / stamped("invoice.pdf")), "the earlier invoice");
    EXPECT_TRUE(has_line_starting(log.lines(), "保存附件失败 invoice.pdf: ")) << ::testing::PrintToString(log.lines());
    EXPECT_FALSE(has_line_starting(log.lines(), "成功保存附件"));
    EXPECT_EQ(failures_left, 0);
  }
}

// Another writer (an overlapping pass, a second mailbox filing into the same
// share, the replay tool) puts a file at the chosen name while the
// attachment is written: its file stays, and the attachment takes the next
// name, or that file itself when it holds the very same bytes.
TEST_F(FilingFaults, ANameTakenBetweenChoiceAndPublishIsChosenAgain) {
  struct Case {
    const char* what;
    std::string other_bytes;
    std::string saved_as;
    std::string line;
  };
  const Case cases[] = {
      {"other bytes", "2.4 KB invoice", stamped("invoice (2).pdf"),
       fmt::format("文件名 {} 已被其他文件占用，改存为: {}", stamped("invoice.pdf"), stamped("invoice (2).pdf"))},
      {"the same bytes", "150 MB invoice", stamped("invoice.pdf"),
       "附件已存在，覆盖保存以更新修改时间: " + stamped("invoice.pdf")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestShare share;
    bool taken = false;
    ScopedFileStepFault second_writer([&](FileStep step, const fs::path& path) {
      if (step == FileStep::rename_new && !taken && file_name_of(path) == stamped("invoice.pdf")) {
        taken = true;
        test_support::write_file(share.folder() / stamped("invoice.pdf"), c.other_bytes);
      }
      return std::error_code();
    });
    test_support::LogCapture log;
    const AttachmentFiling filing = file_for_run(message_with({{"invoice.pdf", "150 MB invoice"}}), share.unc());
    EXPECT_TRUE(taken);
    EXPECT_THAT(saved_paths(filing.files), ElementsAre(share.unc(c.saved_as)));
    EXPECT_EQ(test_support::read_file(share.folder() / c.saved_as), "150 MB invoice");
    EXPECT_EQ(test_support::read_file(share.folder() / stamped("invoice.pdf")), c.other_bytes);
    EXPECT_THAT(log.lines(), Contains(c.line));
    EXPECT_THAT(log.lines(), Contains(fmt::format("成功保存附件: {}, 大小: 14.00 B", c.saved_as)));
    std::vector<std::string> names;
    // Only this test's files: a prepared share under Wine may hold another
    // test's leftover folder.
    for (const auto& entry : fs::directory_iterator(share.folder())) {
      if (file_name_of(entry.path()).starts_with(kStamp)) names.push_back(file_name_of(entry.path()));
    }
    EXPECT_EQ(names.size(), c.saved_as == stamped("invoice.pdf") ? 1u : 2u) << ::testing::PrintToString(names);
  }
}

// Within one message, an attachment whose bytes already stand under one of
// the names it could take reuses that file.
TEST_F(FilingFaults, AnAttachmentReusesTheFileThatHoldsItsBytes) {
  test_support::write_file(local_dir / stamped("a.pdf"), "TWO");
  test_support::LogCapture log;
  const AttachmentFiling filing =
      file_for_run(message_with({{"a.pdf", "ONE"}, {"a.pdf", "TWO"}}), path_to_utf8(local_dir.path()));
  const LocalPath folder(path_to_utf8(local_dir.path()));
  EXPECT_THAT(saved_paths(filing.files),
              ElementsAre(folder.join(stamped("a (2).pdf")).text(), folder.join(stamped("a.pdf")).text()));
  EXPECT_EQ(test_support::read_file(local_dir / stamped("a (2).pdf")), "ONE");
  EXPECT_EQ(test_support::read_file(local_dir / stamped("a.pdf")), "TWO");
  EXPECT_FALSE(fs::exists(local_dir / stamped("a (3).pdf")));
  EXPECT_THAT(log.lines(), Contains("附件已存在，覆盖保存以更新修改时间: " + stamped("a.pdf")));
}

// Beside many namesakes of the same size, only the first few are read; then
// the next free name is taken: a duplicate, never a replaced file.
TEST_F(FilingFaults, ReadsAFixedNumberOfSameSizeNamesakesAtMost) {
  const int namesakes = static_cast<int>(kMaxNamesakesCompared) + 6;
  const auto name_of = [](int number) {
    return number == 1 ? stamped("a.pdf") : stamped(fmt::format("a ({}).pdf", number));
  };
  for (int number = 1; number <= namesakes; ++number) {
    test_support::write_file(local_dir / name_of(number), fmt::format("{:04}", number));
  }
  std::vector<std::string> looked_at;
  ScopedFileStepFault counting([&](FileStep step, const fs::path& path) {
    if (step == FileStep::look) looked_at.push_back(file_name_of(path));
    return std::error_code();
  });
  // The bytes of the last namesake: found only by reading them all.
  const std::string bytes = fmt::format("{:04}", namesakes);
  const AttachmentFiling filing = file_for_run(message_with({{"a.pdf", bytes}}), path_to_utf8(local_dir.path()));
  ASSERT_EQ(filing.files.size(), 1u);
  EXPECT_EQ(filing.files[0].file_name, name_of(namesakes + 1));
  EXPECT_EQ(test_support::read_file(local_dir / name_of(namesakes + 1)), bytes);
  for (int number = 1; number <= namesakes; ++number) {
    EXPECT_EQ(test_support::read_file(local_dir / name_of(number)), fmt::format("{:04}", number));
  }
  EXPECT_EQ(looked_at.size(), static_cast<std::size_t>(namesakes + 1));
}

// A folder that refuses a name as too long although it fits the host's count
// (ext4 or a Samba share on it counts UTF-8 bytes, 255 of them, behind a
// Windows host that counts UTF-16 units) gets a shorter one, cut the same
// way on every host, whole characters, the extension kept.
TEST_F(FilingFaults, ANameRefusedAsTooLongIsShortenedUntilItFits) {
  constexpr std::size_t kFolderLimit = 120;  // bytes
  for (const FileStep refusing : {FileStep::look, FileStep::rename_new}) {
    SCOPED_TRACE(refusing == FileStep::look ? "refused on looking" : "refused on publishing");
    test_support::TempDir dir;
    std::vector<std::string> refused;
    ScopedFileStepFault narrow([&](FileStep step, const fs::path& path) {
      if (step != refusing || file_name_of(path).size() <= kFolderLimit) return std::error_code();
      refused.push_back(file_name_of(path));
      return std::make_error_code(std::errc::filename_too_long);
    });
    std::string name;
    for (int i = 0; i < 150; ++i) name += "%E7%A5%A8";  // 150 times 票
    test_support::LogCapture log;
    const AttachmentFiling filing = file_for_run(message_with({{name + ".pdf", "pdf"}}), path_to_utf8(dir.path()));
    ASSERT_EQ(filing.files.size(), 1u);
    ASSERT_EQ(filing.files[0].outcome, SaveOutcome::saved) << ::testing::PrintToString(log.lines());
    const std::string used = filing.files[0].file_name;
    EXPECT_FALSE(refused.empty());
    EXPECT_LE(used.size(), kFolderLimit);
    EXPECT_TRUE(used.starts_with(stamped("票"))) << used;
    EXPECT_TRUE(used.ends_with("票.pdf")) << used;
    EXPECT_EQ(test_support::read_file(dir / used), "pdf");
    EXPECT_THAT(log.lines(), Contains(fmt::format("成功保存附件: {}, 大小: 3.00 B", used)));
    EXPECT_THAT(log.lines(), Contains("文件名过长，改用较短的文件名: " + used));
  }
}

// The name that ext4 refuses under Wine (450 bytes), on every host.
TEST_F(FilingFaults, AHundredAndFiftyChineseCharactersFile) {
  std::string name;
  for (int i = 0; i < 150; ++i) name += "%E5%8F%91";  // 150 times 发
  const AttachmentFiling filing = file_for_run(message_with({{name + ".pdf", "pdf"}}), path_to_utf8(local_dir.path()));
  ASSERT_EQ(filing.files.size(), 1u);
  EXPECT_EQ(filing.files[0].outcome, SaveOutcome::saved);
  EXPECT_TRUE(filing.files[0].file_name.ends_with("发.pdf"));
  EXPECT_EQ(test_support::read_file(local_dir / filing.files[0].file_name), "pdf");
}

}  // namespace
}  // namespace orvane
