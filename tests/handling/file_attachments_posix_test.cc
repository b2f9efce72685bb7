/*
 * Makes the file system fail for one of two attachments in a message and checks that the failure
 * is counted and logged while the other attachment is still written with its full bytes.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "handling/file_attachments.h"
#include "mime/parsed_message.h"
#include "platform/path.h"
#include "storage/save_directory.h"
#include "storage/storage_fixture.h"
#include "support/file_step_fault.h"
#include "support/log_capture.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::StartsWith;
using FileAttachments = test_support::FilingTest;

// A file path that the file system refuses to examine (here a disk that
// fails the look with EIO) fails that attachment alone; the next one is
// still saved.
TEST_F(FileAttachments, FailureOfOneAttachmentIsLoggedAndTheLoopGoesOn) {
  const test_support::ScopedFileStepFault failing_disk([](FileStep step, const fs::path& path) {
    // The fault matches the stamped name and not the attachment's own: a.pdf is filed as
    // 20240312_094130_a.pdf. It has no counter, so looking at that name again fails too, while
    // b.pdf and every other step go through.
    if (step == FileStep::look && test_support::file_name_of(path) == "20240312_094130_a.pdf") {
      return std::make_error_code(std::errc::io_error);
    }
    return std::error_code();
  });
  const ParsedMessage message = ParsedMessage::parse(
      "Received: by mail.example.com; Tue, 12 Mar 2024 09:41:30 +0800\r\n"
      "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
      "--b\r\nContent-Disposition: attachment; filename=\"a.pdf\"\r\n\r\nfirst\r\n"
      "--b\r\nContent-Disposition: attachment; filename=\"b.pdf\"\r\n\r\nsecond\r\n"
      "--b--\r\n");
  test_support::LogCapture log;
  const AttachmentFiling filing = file_attachments(message, {}, ConfigDocument{{"mail_password", "x"}},
                                                   path_to_utf8(local_dir.path()), AttachmentAction::save);
  EXPECT_THAT(saved_paths(filing.files),
              ElementsAre(LocalPath(path_to_utf8(local_dir.path())).join("20240312_094130_b.pdf").text()));
  // The failed attachment must show up in this count as well as in the log, otherwise the caller
  // could not tell that the message was filed only in part.
  EXPECT_EQ(unsaved_count(filing.files), 1u);
  EXPECT_THAT(log.lines(), Contains(StartsWith("保存附件失败 a.pdf: ")));
  EXPECT_EQ(test_support::read_file(local_dir / "20240312_094130_b.pdf"), "second");
}

}  // namespace
}  // namespace orvane
