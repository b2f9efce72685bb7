#include "run/busy_mailbox.h"

#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "storage/storage_fixture.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using std::chrono::minutes;
using std::chrono::seconds;
using Clock = std::chrono::system_clock;

const Clock::time_point kMorning = Clock::time_point(seconds(1'705'311'000));  // 2024-01-15 09:30 UTC

// Busy starts are measured from the first one since the last pass.
TEST(BusyMailbox, MeasuresFromTheFirstBusyStartUntilAPassRuns) {
  test_support::ScopedWorkingDirectory cwd;
  EXPECT_EQ(note_busy_start(kMorning), seconds(0));
  EXPECT_TRUE(fs::is_regular_file(cwd / std::string(kBusySinceFile)));
  EXPECT_EQ(note_busy_start(kMorning + minutes(15)), minutes(15));
  EXPECT_EQ(note_busy_start(kMorning + minutes(75)), minutes(75));
  forget_busy_starts();
  EXPECT_FALSE(fs::exists(cwd / std::string(kBusySinceFile)));
  EXPECT_EQ(note_busy_start(kMorning + minutes(90)), seconds(0));
  EXPECT_EQ(note_busy_start(kMorning + minutes(95)), minutes(5));
}

// The record is a file in the working folder: whatever stands there that is
// not a time of the past counts as no record, and is never an error.
TEST(BusyMailbox, AnUnreadableRecordStartsTheMeasureAgain) {
  struct Case {
    const char* name;
    void (*arrange)(const fs::path& record);
    bool rewritten;
  };
  const Case cases[] = {
      {"words", [](const fs::path& record) { test_support::write_file(record, "yesterday"); }, true},
      {"a time to come", [](const fs::path& record) { test_support::write_file(record, "1805311000\n"); }, true},
      {"a negative time", [](const fs::path& record) { test_support::write_file(record, "-5\n"); }, true},
      {"a huge file", [](const fs::path& record) { test_support::write_file(record, std::string(1 << 20, '1')); },
       true},
      {"a folder in the way", [](const fs::path& record) { fs::create_directories(record / "x"); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::ScopedWorkingDirectory cwd;
    const fs::path record = cwd / std::string(kBusySinceFile);
    c.arrange(record);
    EXPECT_EQ(note_busy_start(kMorning), seconds(0));
    EXPECT_EQ(note_busy_start(kMorning + minutes(10)), c.rewritten ? minutes(10) : seconds(0));
    forget_busy_starts();
  }
}

}  // namespace
}  // namespace orvane
