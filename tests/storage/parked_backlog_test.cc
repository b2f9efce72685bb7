#include "storage/parked_backlog.h"

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "storage/parked_journal.h"
#include "storage/storage_fixture.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using test_support::write_file;

const sys_seconds kMonday{seconds(1'705'311'000)};  // 2024-01-15 09:30 UTC

class ParkedBacklogTest : public test_support::FilingTest {
 protected:
  // `file` parked in `folder` for `target` at `when` (its last write).
  void park(const std::string& folder, const std::string& target, const std::string& file, sys_seconds when) {
    const fs::path path = cwd / folder / file;
    write_file(path, "bytes");
    fs::last_write_time(path, file_clock::from_sys(when));
    add_parked_entries(cwd / folder, {{target, file, 5, sha256_hex("bytes")}});
  }
};

// Each target once, counted over both fallback folders, with the oldest
// file's time: what the status file and the reminder report.
TEST_F(ParkedBacklogTest, CountsEachTargetWithItsOldestFile) {
  park("attachments_backup", "\\\\fs\\in", "20240115_103045_a.pdf", kMonday - hours(3));
  park("attachments_backup", "D:\\账单", "20240115_103045_b.pdf", kMonday - hours(1));
  park("attachments_emergency", "\\\\fs\\in", "20240115_103045_c.pdf", kMonday - hours(50));
  const std::vector<ParkedBacklog> backlog = parked_backlog(cwd.path());
  ASSERT_EQ(backlog.size(), 2u);
  EXPECT_EQ(backlog[0].target, "\\\\fs\\in");
  EXPECT_EQ(backlog[0].files, 2u);
  EXPECT_EQ(backlog[0].oldest, kMonday - hours(50));
  EXPECT_EQ(backlog[1].target, "D:\\账单");
  EXPECT_EQ(backlog[1].files, 1u);
  EXPECT_EQ(backlog[1].oldest, kMonday - hours(1));
}

// A line still counts when its file is gone (delivery reports that); a
// damaged line and an unreadable journal count nothing and fail nothing.
TEST_F(ParkedBacklogTest, CountsWhatTheJournalsSayAndSkipsWhatTheyCannot) {
  park("attachments_backup", "\\\\fs\\in", "20240115_103045_a.pdf", kMonday);
  fs::remove(cwd / "attachments_backup" / "20240115_103045_a.pdf");
  std::ofstream(cwd / "attachments_backup" / std::string(kParkedJournalFile), std::ios::app) << "not json\n";
  fs::create_directories(cwd / "attachments_emergency" / std::string(kParkedJournalFile));
  const std::vector<ParkedBacklog> backlog = parked_backlog(cwd.path());
  ASSERT_EQ(backlog.size(), 1u);
  EXPECT_EQ(backlog[0].files, 1u);
  EXPECT_EQ(backlog[0].oldest, std::nullopt);
  EXPECT_TRUE(parked_backlog(cwd / "elsewhere").empty());
}

}  // namespace
}  // namespace orvane
