/*
 * Checks that a dry run of filing predicts what the real filing then does. Messages are built as
 * raw bytes, parsed and handed to file_attachments through two small wrappers that differ only in
 * the action, plan or save. Where both are run, the plan comes first, because the save creates the
 * folder and files that the plan must still find absent. The returned paths and the log lines up
 * to the attachment count are then compared. The other tests only plan, and check that the working
 * directory stays empty.
 */
#include "handling/file_attachments.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/path.h"
#include "storage/storage_fixture.h"
#include "support/log_capture.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using test_support::ScopedWorkingDirectory;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

const ConfigDocument config = {{"mail_password", "secret"}};

// The date here becomes the prefix 20240312_094130 of the planned and saved file names, so
// expected paths can be written out in full.
const std::string kReceived =
    "Received: from mx.supplier.example by mail.example.com with ESMTPS;\r\n"
    "\tTue, 12 Mar 2024 09:41:30 +0800\r\n";

// Each part is its header lines, a blank line and its body. The CRLF added after a part belongs to
// the next boundary line and not to the body, so a part given an empty body really holds zero
// bytes.
std::string multipart(const std::vector<std::string>& parts) {
  std::string bytes = kReceived + "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n";
  for (const std::string& part : parts) bytes += "--b\r\n" + part + "\r\n";
  return bytes + "--b--\r\n";
}

std::string file_part(std::string_view disposition_value, std::string_view body) {
  return fmt::format("Content-Type: application/pdf\r\nContent-Disposition: {}\r\n\r\n{}", disposition_value, body);
}

// Takes the same arguments as file_for_run and differs only in the action, so unequal results come
// from planning versus saving and not from the input.
AttachmentFiling plan_attachments(const ParsedMessage& message, const std::optional<std::string>& target) {
  return file_attachments(message, {}, config, target, AttachmentAction::plan);
}

AttachmentFiling file_for_run(const ParsedMessage& message, const std::optional<std::string>& target) {
  return file_attachments(message, {}, config, target, AttachmentAction::save);
}

// The paths a plan says would be written.
std::vector<std::string> written_paths(const AttachmentFiling& plan) { return saved_paths(plan.files); }

// What is in the working directory besides the run log.
std::vector<std::string> left_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    if (entry.path().filename() != "orvane.log") names.push_back(path_to_utf8(entry.path().filename()));
  }
  return names;
}

// The lines up to the count of attachments, which a plan and a save share.
std::vector<std::string> shared_lines(const std::vector<std::string>& lines) {
  const auto count = std::find_if(lines.begin(), lines.end(),
                                  [](const std::string& line) { return line.starts_with("附件检查完成"); });
  // The count line itself is kept. A log without one is returned whole, since stepping past end()
  // would be undefined.
  return std::vector<std::string>(lines.begin(), count == lines.end() ? count : count + 1);
}

// A plan names exactly the files that the real save then writes, with the
// same numbering of repeated names and the same skipping of empty parts,
// and creates nothing on the way.
TEST(FileAttachmentsPlan, NamesWhatTheSaveThenWritesAndTouchesNothing) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  // The repeated name must be numbered alike by plan and save although the plan has no written
  // files to look at. In the fourth message the first part has no bytes and is not written, so the
  // second one gets a.pdf without a number in both runs.
  const Case cases[] = {
      {"two attachments", kReceived + test_support::read_test_data("mail/client_mixed_rfc2231.eml")},
      {"attached message and its attachment",
       kReceived + test_support::read_test_data("mail/forwarded_as_attachment.eml")},
      {"same name three times", multipart({file_part("attachment; filename=\"发票.pdf\"", "1"),
                                           file_part("attachment; filename=\"发票.pdf\"", "2"),
                                           file_part("attachment; filename=\"发票.pdf\"", "3")})},
      {"empty part keeps its name free", multipart({file_part("attachment; filename=\"a.pdf\"", ""),
                                                    file_part("attachment; filename=\"a.pdf\"", "content")})},
      {"name with NUL", multipart({file_part("attachment; filename*=UTF-8''a%00b.pdf", "evil"),
                                   file_part("attachment; filename=\"ok.pdf\"", "fine")})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedWorkingDirectory cwd;
    const ParsedMessage message = ParsedMessage::parse(c.bytes);
    // Two levels that a fresh working directory lacks, so the plan has to report the folder as not
    // existing.
    const std::string target = "filed\\2024";

    test_support::LogCapture plan_log;
    const AttachmentFiling plan = plan_attachments(message, target);
    EXPECT_THAT(left_in(cwd.path()), IsEmpty());
    ASSERT_TRUE(plan.directory.has_value());
    EXPECT_EQ(plan.directory->kind, DirectoryPlan::Kind::local);
    EXPECT_FALSE(plan.directory->exists);

    // Saving has to wait until the directory was seen to be empty. Lines the save logs while
    // plan_log is still capturing come after the plan's own count line, where shared_lines cuts,
    // so they do not disturb the comparison.
    test_support::LogCapture save_log;
    const std::vector<std::string> saved = saved_paths(file_for_run(message, target).files);
    EXPECT_EQ(written_paths(plan), saved);
    EXPECT_THAT(shared_lines(plan_log.lines()), ElementsAreArray(shared_lines(save_log.lines())));

    // Planned again, every written file is one that would be replaced.
    test_support::LogCapture again_log;
    for (const FiledAttachment& file : plan_attachments(message, target).files) {
      // A part that is not written, such as the empty one, has no file to replace and is passed
      // over.
      if (file.outcome == SaveOutcome::saved) {
        EXPECT_TRUE(file.replaces_existing) << file.path;
      }
    }
  }
}

// Beside another message's file of the same name, the plan names the file
// the save then writes, and both leave the other file as it was.
TEST(FileAttachmentsPlan, PlansTheNumberASaveTakesBesideAnotherMessagesFile) {
  ScopedWorkingDirectory cwd;
  fs::create_directories(cwd / "filed");
  test_support::write_file(cwd / "filed" / "20240312_094130_a.pdf", "another invoice");
  const ParsedMessage message = ParsedMessage::parse(multipart({file_part("attachment; filename=\"a.pdf\"", "x")}));
  test_support::LogCapture plan_log;
  const AttachmentFiling plan = plan_attachments(message, std::string("filed"));
  EXPECT_EQ(written_paths(plan), std::vector<std::string>{"filed\\20240312_094130_a (2).pdf"});
  EXPECT_THAT(plan_log.lines(), ::testing::Contains("【试运行】已有内容不同的文件 20240312_094130_a.pdf，将保留"));
  // The plan was taken before this save, so both started from a folder holding only the other
  // invoice and both arrive at number 2.
  EXPECT_EQ(saved_paths(file_for_run(message, std::string("filed")).files), written_paths(plan));
  EXPECT_EQ(test_support::read_file(cwd / "filed" / "20240312_094130_a.pdf"), "another invoice");
}

// The target is still reported, but with nothing to file no directory is worked out for it, which
// is why the optional stays empty.
TEST(FileAttachmentsPlan, MessageWithoutAttachmentsPlansNoDirectory) {
  ScopedWorkingDirectory cwd;
  const ParsedMessage message =
      ParsedMessage::parse(multipart({"Content-Type: text/plain; charset=utf-8\r\n\r\n请查收。"}));
  test_support::LogCapture log;
  const AttachmentFiling plan = plan_attachments(message, std::string("filed"));
  EXPECT_EQ(plan.target, "filed");
  EXPECT_FALSE(plan.directory.has_value());
  EXPECT_THAT(plan.files, IsEmpty());
  EXPECT_THAT(log.lines(), ::testing::Contains("邮件没有附件，不创建目录"));
  EXPECT_THAT(left_in(cwd.path()), IsEmpty());
}

// The plan has to find out that the share is gone and name the backup folder instead, without
// creating that folder or the share's.
TEST(FileAttachmentsPlan, UnreachableShareIsPlannedIntoTheBackupFolder) {
  ScopedWorkingDirectory cwd;
  test_support::TestShare share(test_support::TestShare::State::missing);
  const ParsedMessage message = ParsedMessage::parse(multipart({file_part("attachment; filename=\"a.pdf\"", "x")}));
  test_support::LogCapture log;
  const AttachmentFiling plan = plan_attachments(message, share.unc("in"));
  ASSERT_TRUE(plan.directory.has_value());
  EXPECT_EQ(plan.directory->kind, DirectoryPlan::Kind::backup);
  EXPECT_FALSE(plan.directory->target_reachable);
  EXPECT_EQ(written_paths(plan), std::vector<std::string>{"attachments_backup\\20240312_094130_a.pdf"});
  EXPECT_THAT(left_in(cwd.path()), IsEmpty());
  EXPECT_FALSE(fs::exists(share.folder()));
}

}  // namespace
}  // namespace orvane
