/*
 * Checks when parked_reminder gives an Event Log entry and what that entry says. A table sets the
 * age of the waiting files, the time of the last reminder and the threshold against a fixed clock,
 * and looks only at whether an entry comes back. A second test compares the level, id and whole
 * text of one entry.
 */
#include "run/parked_reminder.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono;

const sys_seconds kNow{seconds(1'705'311'000)};  // 2024-01-15 09:30 UTC
const std::optional<std::string> kLog = "C:\\orvane\\orvane.log";

// Ages count back from kNow: waiting(hours(1), hours(30)) gives a share whose oldest file is one
// hour old and a local folder whose oldest is thirty, and the thirty alone makes a reminder due.
std::vector<ParkedBacklog> waiting(hours share_age, std::optional<hours> disk_age = std::nullopt) {
  std::vector<ParkedBacklog> backlog{{"\\\\fs\\finance\\in", 3, kNow - share_age}};
  if (disk_age) backlog.push_back({"D:\\账单", 1, kNow - *disk_age});
  return backlog;
}

// Due once the oldest file has waited the threshold, then again only after
// another threshold period: over a weekend with a four-hour threshold, a
// dozen reminders rather than two hundred.
TEST(ParkedReminder, DueOncePerThresholdPeriodWhileFilesWait) {
  struct Case {
    const char* name;
    std::vector<ParkedBacklog> backlog;
    std::optional<sys_seconds> last_sent;
    minutes threshold;
    bool due;
  };
  // Both limits are inclusive: at a four-hour threshold, four hours waited or four hours since the
  // last reminder is enough. A last reminder dated after now holds nothing back, and a target of
  // unknown age cannot make one due.
  const Case cases[] = {
      {"nothing parked", {}, std::nullopt, hours(4), false},
      {"younger than the threshold", waiting(hours(3)), std::nullopt, hours(4), false},
      {"just at the threshold", waiting(hours(4)), std::nullopt, hours(4), true},
      {"one of two targets old", waiting(hours(1), hours(30)), std::nullopt, hours(4), true},
      {"reminded an hour ago", waiting(hours(9)), kNow - hours(1), hours(4), false},
      {"reminded a threshold ago", waiting(hours(9)), kNow - hours(4), hours(4), true},
      {"reminded 'tomorrow' (clock set back)", waiting(hours(9)), kNow + hours(20), hours(4), true},
      {"reminders off", waiting(hours(90)), std::nullopt, minutes(0), false},
      {"half an hour threshold", waiting(hours(1)), kNow - minutes(31), minutes(30), true},
      {"no file could be looked at", {{"\\\\fs\\in", 2, std::nullopt}}, std::nullopt, hours(4), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parked_reminder(c.backlog, kNow, c.last_sent, c.threshold, kLog).has_value(), c.due);
  }
}

TEST(ParkedReminder, NamesTheCountTheOldestAgeAndEachTarget) {
  std::vector<ParkedBacklog> backlog = waiting(hours(53), hours(5));
  // A target of unknown age still counts towards the total, 3 + 1 + 2 = 6, but its line gives no
  // age. The oldest, 53 hours, is written as 2 days 5 hours (2 * 24 + 5).
  backlog.push_back({"\\\\fs\\100%\\in", 2, std::nullopt});
  const std::optional<EventEntry> entry = parked_reminder(backlog, kNow, std::nullopt, hours(4), std::nullopt);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->level, EventLevel::warning);
  EXPECT_EQ(static_cast<int>(entry->id), 2006);
  EXPECT_EQ(entry->text,
            "orvane 提醒：6 个附件仍暂存在本地备份目录中等待投递，最早的已等待 2 天 5 小时（超过 4 小时）。\r\n"
            "请检查下列目标目录（网络共享）是否可用；恢复后，开启 deliver_parked 的运行会自动投递。\r\n"
            "  \\\\fs\\finance\\in: 3 个，最早的已等待 2 天 5 小时\r\n"
            "  D:\\账单: 1 个，最早的已等待 5 小时\r\n"
            "  \\\\fs\\100％\\in: 2 个\r\n"
            "运行日志: 只写到了标准错误输出");
}

}  // namespace
}  // namespace orvane
