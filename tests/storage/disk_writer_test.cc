#include "storage/disk_writer.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/path.h"
#include "storage/storage_fixture.h"
#include "storage/parked_journal.h"
#include "support/log_capture.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using ::testing::StartsWith;

// Writes "a.pdf" and "b.pdf" through `writer` into `folder`, as the
// attachment loop does.
std::vector<FiledAttachment> write_two(DiskWriter& writer, const fs::path& folder) {
  const SaveDirectory directory = LocalPath(path_to_utf8(folder));
  std::vector<FiledAttachment> files;
  for (const std::string name : {"a.pdf", "b.pdf"}) {
    FiledAttachment& file = files.emplace_back();
    file.file_name = name;
    const SaveDirectory path = directory.join(name);
    file.path = path.text();
    file.outcome = writer.write([name] { return std::optional<std::string>(name); }, file, SaveTarget{path, name}, {});
  }
  return files;
}

// With the flush, the files of a message become lasting together, after all
// were written; one that cannot be made lasting fails them all, so that the
// message stays unseen. Without it nothing more happens.
TEST(DiskWriter, CommitFlushesTheMessagesFilesOrFailsThem) {
  struct Case {
    const char* name;
    Flush flush;
    bool remove_one;  // a file gone before the commit
    SaveOutcome after;
    std::size_t log_lines;
  };
  const Case cases[] = {
      {"flushed", Flush::to_disk, false, SaveOutcome::saved, 0},
      {"flushed, one gone", Flush::to_disk, true, SaveOutcome::failed, 1},
      {"left to the system", Flush::by_system, true, SaveOutcome::saved, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TempDir dir;
    DiskWriter writer(false, c.flush);
    std::vector<FiledAttachment> files = write_two(writer, dir.path());
    ASSERT_EQ(files[0].outcome, SaveOutcome::saved);
    ASSERT_EQ(files[1].outcome, SaveOutcome::saved);
    if (c.remove_one) fs::remove(dir / "b.pdf");

    test_support::LogCapture log;
    writer.commit(files);
    EXPECT_EQ(files[0].outcome, c.after);
    EXPECT_EQ(files[1].outcome, c.after);
    ASSERT_EQ(log.lines().size(), c.log_lines);
    if (c.log_lines > 0) {
      EXPECT_THAT(log.lines()[0], StartsWith("附件未能写入磁盘: "));
    }
    EXPECT_EQ(test_support::read_file(dir / "a.pdf"), "a.pdf");
    // A second commit has nothing left to flush.
    writer.commit(files);
    EXPECT_EQ(log.lines().size(), c.log_lines);
  }
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

class DiskWriterParking : public test_support::FilingTest {};

// An attachment that lands in a fallback folder because its target could not
// be used is recorded there, with where it belongs; one without a target
// belongs there and is not.
TEST_F(DiskWriterParking, RecordsWhereAFallenBackAttachmentBelongs) {
  const std::string bytes = "%PDF-1.4 parked";
  test_support::TestShare share;
  test_support::write_file(share.folder() / "blocked", "a file where the folder should be");
  test_support::write_file(cwd / "blocked", "a file where the folder should be");
  struct Case {
    const char* name;
    std::optional<std::string> target;
    const char* folder;  // where the attachment goes
    bool recorded;
  };
  const Case cases[] = {
      {"share unusable", share.unc("blocked"), "attachments_backup", true},
      {"local folder cannot be made", "blocked\\in", "attachments_emergency", true},
      {"no folder configured", std::nullopt, "attachments_emergency", false},
      {"local folder usable", "filed", "filed", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DiskWriter writer(false, Flush::by_system);
    const DirectoryPlan plan = writer.prepare_directory(c.target, 1, "");
    ASSERT_EQ(plan.directory.text(), c.folder);
    std::vector<FiledAttachment> files =
        save_attachments({{"invoice.pdf", [&] { return std::optional<std::string>(bytes); }}}, plan.directory,
                         "20240115_103045", writer);
    writer.commit(files);
    ASSERT_EQ(files[0].outcome, SaveOutcome::saved);

    std::vector<ParkedEntry> entries;
    for (const std::string_view folder : parking_folders()) {
      for (const JournalLine& line : read_parked_journal(cwd / std::string(folder))) entries.push_back(*line.entry);
    }
    if (c.recorded) {
      EXPECT_EQ(
          entries,
          (std::vector<ParkedEntry>{{*c.target, "20240115_103045_invoice.pdf", bytes.size(), sha256_hex(bytes), {}}}));
    } else {
      EXPECT_TRUE(entries.empty());
    }
    for (const std::string_view folder : parking_folders()) fs::remove_all(cwd / std::string(folder));
  }
}

}  // namespace
}  // namespace orvane
