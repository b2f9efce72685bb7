/*
 * Checks the JSON status that a run leaves behind: that it reads back equal to what was written,
 * that its fields are plain enough for other tools, and that damaged input is reported as a state
 * with a reason. Two sample statuses serve throughout, one with its optional fields filled and one
 * with them left unset. Most tests go through status_json and read_status_text without a disk; the
 * file tests then add absence, size, folders and replacement. The last test covers the wording of
 * waiting times.
 */
#include "log/run_status.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/local_time.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using test_support::TempDir;
using test_support::write_file;

const StatusTime kStart = StatusTime(seconds(1'705'311'000));  // 2024-01-15 09:30 UTC

// Fills the optional fields as well, so that a field lost in writing or reading makes the
// comparison with the original fail.
RunStatus full_status() {
  RunStatus status;
  status.version = "v0.0.2 by kov";
  status.start = kStart;
  status.end = kStart + seconds(42);
  status.result = "warning";
  status.outcome = "completed";
  status.exit_status = 0;
  // Filled by position, so the numbers follow the order of the struct's members: the 5 in front is
  // what the JSON shows as "unseen". Reordering the members would change what these numbers mean.
  status.counts = {5, 3, 2, 1, 4, 1, 2};
  status.last_success = kStart + seconds(42);
  status.event_id = 2001;
  status.event_level = "warning";
  status.failures = {"共享目录 \\\\fs\\in 不可用", "第二行"};
  // The second entry has no known time. The totals expected later come from here: 3 + 1 = 4
  // parked, the oldest 5 hours or 300 minutes old. The 42 seconds between start and end don't add
  // a whole minute.
  status.parked = {{"\\\\fs\\finance\\in", 3, kStart - hours(5)}, {"D:\\账单", 1, std::nullopt}};
  status.parked_reminder_sent = kStart - hours(1);
  status.login_backoff_until = kStart + minutes(15);
  status.log_file = "C:\\orvane\\orvane.log";
  status.working_folder = "C:\\orvane";
  return status;
}

// Leaves counts, event, last success, parked entries and the log file at their defaults, to show
// that unset values survive too and appear as null or 0.
RunStatus bare_status() {
  RunStatus status;
  status.version = "v0.0.2 by kov";
  status.start = kStart;
  status.end = kStart;
  status.result = "error";
  status.outcome = "log_unavailable";
  status.exit_status = 3;
  status.working_folder = "/srv/orvane";
  return status;
}

// What a run writes, a later run and --status read back as it was.
TEST(RunStatusFile, ReadsBackWhatItWrites) {
  for (const RunStatus& status : {full_status(), bare_status()}) {
    SCOPED_TRACE(status.outcome);
    const StatusFileRead read = read_status_text(status_json(status));
    // Stops here on damage and prints the reason, since the status of a failed read is not worth
    // comparing.
    ASSERT_EQ(read.state, StatusFileRead::State::read) << read.damage;
    EXPECT_EQ(read.status, status);
  }
}

// The fields a monitoring tool reads by JSONPath, with the totals it would
// otherwise have to sum.
TEST(RunStatusFile, GivesMonitoringToolsPlainFields) {
  // Parsed with the JSON library rather than read_status_text, so the field names and types
  // themselves are checked. A field renamed in both the writer and the reader would pass the round
  // trip but fail here.
  const nlohmann::json document = nlohmann::json::parse(status_json(full_status()));
  EXPECT_EQ(document["result"], "warning");
  EXPECT_EQ(document["exit_status"], 0);
  EXPECT_EQ(document["counts"]["unseen"], 5);
  EXPECT_EQ(document["counts"]["left_unseen"], 2);
  EXPECT_EQ(document["event_id"], 2001);
  EXPECT_EQ(document["parked_total"], 4);
  EXPECT_EQ(document["parked_oldest_age_minutes"], 5 * 60 + 0);
  EXPECT_EQ(document["parked"][0]["oldest_age_minutes"], 300);
  // An unknown age is null and not 0, which would read as parked just now. The overall oldest age
  // above still comes out at 300, taken from the entry that has a time.
  EXPECT_TRUE(document["parked"][1]["oldest_age_minutes"].is_null());
  EXPECT_EQ(document["end"], iso_8601_local(kStart + seconds(42)));
  const nlohmann::json bare = nlohmann::json::parse(status_json(bare_status()));
  EXPECT_TRUE(bare["event_id"].is_null());
  EXPECT_TRUE(bare["last_success"].is_null());
  EXPECT_TRUE(bare["parked_oldest_age_minutes"].is_null());
  EXPECT_EQ(bare["parked_total"], 0);
}

// A failure line quotes what a message said, which need not be UTF-8: the
// file must still be JSON.
TEST(RunStatusFile, StaysJsonWhatEverTheFailureLinesHold) {
  RunStatus status = bare_status();
  status.failures = {"附件 \xFF\xFE.pdf 保存失败", "引号 \" 和反斜杠 \\ 和换行\n"};
  const StatusFileRead read = read_status_text(status_json(status));
  ASSERT_EQ(read.state, StatusFileRead::State::read) << read.damage;
  // Each of the two invalid bytes becomes one U+FFFD, which is EF BF BD in UTF-8. The quotation
  // mark, backslash and line feed of the second line are valid text and must come back unchanged.
  EXPECT_EQ(read.status.failures[0], "附件 \xEF\xBF\xBD\xEF\xBF\xBD.pdf 保存失败");
  EXPECT_EQ(read.status.failures[1], status.failures[1]);
}

// Anything else at the name is damaged, with a reason, never a failure.
TEST(RunStatusFile, ADamagedFileIsToldAsSuch) {
  // The damaged cases below start from this document, or from the same status as text, and spoil
  // one thing each, so a case can't be refused for some other reason.
  nlohmann::json valid = nlohmann::json::parse(status_json(full_status()));
  struct Case {
    const char* name;
    std::string text;
  };
  // Works on a copy, which leaves valid whole for the cases that follow. The same goes for with.
  const auto without = [&](const char* field) {
    nlohmann::json copy = valid;
    copy.erase(field);
    return copy.dump();
  };
  const auto with = [&](const char* field, nlohmann::json value) {
    nlohmann::json copy = valid;
    copy[field] = std::move(value);
    return copy.dump();
  };
  // The date case is well formed as text, but February has no 30th day, so checking the digits
  // alone would not be enough. The two lambdas called in place change nested members, which
  // without and with can't reach because they take a top-level name.
  const Case cases[] = {
      {"empty", ""},
      {"cut short", status_json(full_status()).substr(0, 100)},
      {"a list", "[]"},
      {"no result", without("result")},
      {"an unknown result", with("result", "fine")},
      {"a time that is none", with("end", "yesterday")},
      {"a date that does not exist", with("start", "2024-02-30T10:00:00+08:00")},
      {"counts of words", with("counts", "many")},
      {"a negative count",
       [&] {
         nlohmann::json copy = valid;
         copy["counts"]["filed"] = -1;
         return copy.dump();
       }()},
      {"an event id too large", with("event_id", 70000)},
      {"failures not a list", with("failures", "x")},
      {"a parked entry without target",
       [&] {
         nlohmann::json copy = valid;
         copy["parked"][0].erase("target");
         return copy.dump();
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const StatusFileRead read = read_status_text(c.text);
    EXPECT_EQ(read.state, StatusFileRead::State::damaged);
    // The state alone would not tell a user what is wrong with the file.
    EXPECT_FALSE(read.damage.empty());
  }
}

TEST(RunStatusFile, ReadsOnlyAPlainFileOfItsSize) {
  struct Case {
    const char* name;
    void (*arrange)(const fs::path& file);
    StatusFileRead::State state;
  };
  // A folder at the name counts as damaged, not absent, since something is there. The huge file is
  // one byte over the limit. The lambdas capture nothing, which lets them convert to the plain
  // function pointer in Case.
  const Case cases[] = {
      {"nothing there", [](const fs::path&) {}, StatusFileRead::State::absent},
      {"a status", [](const fs::path& file) { write_file(file, status_json(bare_status())); },
       StatusFileRead::State::read},
      {"a huge file", [](const fs::path& file) { write_file(file, std::string(kStatusFileMaxBytes + 1, ' ')); },
       StatusFileRead::State::damaged},
      {"a folder", [](const fs::path& file) { fs::create_directories(file); }, StatusFileRead::State::damaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each case, so the first finds nothing and a folder made by one can't block
    // another.
    TempDir work("orvane-status");
    const fs::path file = work / std::string(kStatusFile);
    c.arrange(file);
    EXPECT_EQ(read_status_file(file).state, c.state);
  }
}

// Rewritten whole each run; a folder in the way is an error for the caller
// to log, and the folder stays.
TEST(RunStatusFile, ReplacesTheLastOneOrThrows) {
  TempDir work("orvane-status");
  const fs::path file = work / std::string(kStatusFile);
  write_status_file(file, full_status());
  // The second status is much shorter than the first. If the old text were overwritten in place
  // without being cut off, its tail would remain and the file would no longer parse.
  write_status_file(file, bare_status());
  EXPECT_EQ(read_status_file(file).status, bare_status());
  // One entry in the folder means that the second write replaced the first and that no temporary
  // file stayed behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(work.path()), fs::directory_iterator()), 1);

  const fs::path blocked = work / "blocked.json";
  // The inner folder makes blocked.json a folder that is not empty, which a simple remove can't
  // clear away.
  fs::create_directories(blocked / "inside");
  EXPECT_THROW(write_status_file(blocked, bare_status()), std::system_error);
  EXPECT_TRUE(fs::is_directory(blocked / "inside"));
}

TEST(WaitedText, SaysTheTwoLargestUnits) {
  struct Case {
    seconds waited;
    const char* text;
  };
  // Units are cut off, not rounded: 76 hours 59 minutes is 3 days and 4 hours, and the 59 minutes
  // are dropped. A smaller unit of zero is left out, so 48 hours is just 2 days. A negative wait,
  // as after a clock was set back, reads as 0 minutes.
  const Case cases[] = {
      {seconds(59), "0 分钟"},          {minutes(45), "45 分钟"}, {hours(5), "5 小时"},
      {minutes(320), "5 小时 20 分钟"}, {hours(48), "2 天"},      {hours(76) + minutes(59), "3 天 4 小时"},
      {seconds(-30), "0 分钟"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.waited.count());
    EXPECT_EQ(waited_text(c.waited), c.text);
  }
}

}  // namespace
}  // namespace orvane
