/*
 * Checks how the status file of the last run is shown to a person. A RunStatus is written with
 * write_status_file and read back through show_status, so the stored form and the display are
 * tested together. The current time is passed in, which fixes the waiting time in the text. Files
 * that are missing or damaged must give an explanation and leave read false.
 */
#include "tools/replay/status_report.h"

#include <gtest/gtest.h>

#include "log/run_status.h"
#include "platform/local_time.h"
#include "platform/path.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using test_support::TempDir;
using test_support::write_file;

// 2024-01-15 09:30:42 UTC.
const sys_seconds kEnd{seconds(1'705'311'042)};

// "2024-01-15 17:30:42 (+08:00)" in whatever zone the host has.
std::string shown(sys_seconds time) {
  // In 2024-01-15T17:30:42+08:00 the date is characters 0 to 9, the time 11 to 18, and the offset
  // starts at 19; the T at 10 is dropped.
  const std::string iso = iso_8601_local(time);
  return iso.substr(0, 10) + " " + iso.substr(11, 8) + " (" + iso.substr(19) + ")";
}

TEST(ShowStatus, ShowsTheLastRunReadably) {
  TempDir work;
  RunStatus status;
  status.version = "v0.0.2 by kov";
  status.start = kEnd - seconds(42);
  status.end = kEnd;
  status.result = "warning";
  status.outcome = "completed";
  // Filled by position, in the order in which the expected text lists them: 5 unread, 3 matched, 2
  // saved, and so on.
  status.counts = {5, 3, 2, 1, 0, 1, 2};
  status.last_success = kEnd;
  status.event_id = 2001;
  status.event_level = "warning";
  // The escape character must come out as the visible text \x1B.
  status.failures = {"回退到本地备份目录: \\\\fs\\in\x1B[2J"};
  // The second folder has no time for its oldest file, so its line ends after the count. The total
  // shown is 3 + 1 = 4.
  status.parked = {{"\\\\fs\\in", 3, kEnd - hours(5)}, {"D:\\账单", 1, std::nullopt}};
  status.login_backoff_until = kEnd + minutes(30);
  status.log_file = "C:\\orvane\\orvane.log";
  status.working_folder = "C:\\orvane";
  write_status_file(work / std::string(kStatusFile), status);

  // Ten minutes after the end of the run: a file parked 5 hours before the end has waited 5 hours
  // 10 minutes, and the login pause has 20 minutes left.
  const StatusReport report = show_status(work.path(), kEnd + minutes(10));
  EXPECT_TRUE(report.read);
  EXPECT_EQ(report.text,
            "状态文件: " + path_to_utf8(work / std::string(kStatusFile)) +
                "\n"
                "程序版本: v0.0.2 by kov\n"
                "开始时间: " +
                shown(kEnd - seconds(42)) +
                "\n"
                "结束时间: " +
                shown(kEnd) +
                "\n"
                "结果: 需要查看 (warning)\n"
                "结束方式: 处理完收件箱 (completed)\n"
                "退出状态: 0\n"
                "未读邮件: 5，符合规则: 3，保存到目标目录的附件: 2，存入备份目录的附件: 1，投递的暂存附件: 0，"
                "处理失败的邮件: 1，保持未读的邮件: 2\n"
                "上次成功处理: " +
                shown(kEnd) +
                "\n"
                "事件日志: 警告 2001\n"
                "运行日志中最先记录的问题:\n"
                "  回退到本地备份目录: \\\\fs\\in\\x1B[2J\n"
                "暂存的附件: 共 4 个\n"
                "  \\\\fs\\in: 3 个，最早的暂存于 " +
                shown(kEnd - hours(5)) +
                "（已等待 5 小时 10 分钟）\n"
                "  D:\\账单: 1 个\n"
                "登录暂停至: " +
                shown(kEnd + minutes(30)) +
                "（之前的运行不连接邮箱）\n"
                "运行日志: C:\\orvane\\orvane.log\n");
}

// No file, or one that is not a status: said plainly, and not "read".
TEST(ShowStatus, SaysWhenThereIsNoneOrItIsDamaged) {
  struct Case {
    const char* name;
    const char* content;  // nullptr: no file
    const char* says;
  };
  // The second content breaks off inside the JSON. The third parses but has no fields, and the
  // message names program as the missing one.
  const Case cases[] = {
      {"none", nullptr, "没有状态文件"},
      {"not JSON", "{\"result\": ", "状态文件已损坏，无法读取: 不是 JSON"},
      {"a field missing", "{}", "状态文件已损坏，无法读取: 缺少 \"program\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir work;
    if (c.content) write_file(work / std::string(kStatusFile), c.content);
    const StatusReport report = show_status(work.path(), kEnd);
    EXPECT_FALSE(report.read);
    // Looks for the reason only, as the temporary folder's path differs from run to run.
    EXPECT_NE(report.text.find(c.says), std::string::npos) << report.text;
  }
}

}  // namespace
}  // namespace orvane
