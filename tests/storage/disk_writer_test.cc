#include "storage/disk_writer.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/path.h"
#include "storage/storage_fixture.h"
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
    DiskWriter writer(nullptr, c.flush);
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
