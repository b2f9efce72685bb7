/*
 * Renders the status file that the last run left in a folder as text for the terminal.
 * show_status() names the file first and returns early when it is absent or damaged; past both
 * checks it marks the report as read and appends times, result, counts, parked attachments and any
 * login pause. Free text from the file, such as failures and paths, goes through visible_text() so
 * that it stays plain text on a terminal. Ages and the pause are judged against the `now` passed
 * in, not a clock read here.
 */
#include "tools/replay/status_report.h"

#include <fmt/format.h>

#include "log/run_status.h"
#include "log/visible_text.h"
#include "platform/local_time.h"
#include "platform/path.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// "2026-12-18 09:15:00 (+08:00)": the file's own zone, as the run wrote it.
std::string shown_time(sys_seconds time) {
  // Cut by position: the date is characters 0 to 9, the separator at 10 is dropped, the time is 11
  // to 18 and the offset is the rest. A text shorter than 19 characters would make substr throw.
  const std::string iso = iso_8601_local(time);
  return fmt::format("{} {} ({})", iso.substr(0, 10), iso.substr(11, 8), iso.substr(19));
}

std::string shown_time(const std::optional<sys_seconds>& time, std::string_view none) {
  return time ? shown_time(*time) : std::string(none);
}

std::string result_text(const std::string& result) {
  // Any word but these two reads as an error, so an unknown or empty result is not shown as
  // success.
  if (result == "ok") return "正常 (ok)";
  if (result == "warning") return "需要查看 (warning)";
  return "失败 (error)";
}

std::string outcome_text(const std::string& outcome) {
  struct Name {
    const char* outcome;
    const char* text;
  };
  static constexpr Name kNames[] = {
      {"completed", "处理完收件箱"},
      {"interrupted", "被中断 (Ctrl+C)"},
      {"mailbox_busy", "邮箱正由另一个进程处理，未处理"},
      {"configuration_unusable", "配置文件无法使用"},
      {"log_unavailable", "无法打开运行日志"},
      {"no_connection", "无法连接或登录邮箱"},
      {"login_backoff", "登录被拒绝后暂停登录，未连接邮箱"},
      {"inbox_unsearchable", "无法打开或搜索收件箱"},
      {"broke_off", "处理中途出错"},
      {"arguments_refused", "带有不接受的命令行参数"},
  };
  for (const Name& name : kNames) {
    if (outcome == name.outcome) return fmt::format("{} ({})", name.text, outcome);
  }
  // An outcome missing from the table is shown as it stands rather than dropped.
  return visible_text(outcome);
}

std::string absolute_text(const fs::path& path) {
  // Making a path absolute may need the current folder and can throw; the path as given then still
  // tells which file was meant.
  try {
    return path_to_utf8(fs::absolute(path));
  } catch (const std::exception&) {
    return path_to_utf8(path);
  }
}

}  // namespace

StatusReport show_status(const fs::path& work, sys_seconds now) {
  const fs::path file = work / path_from_utf8(kStatusFile);
  StatusReport report;
  report.text = fmt::format("状态文件: {}\n", visible_text(absolute_text(file)));
  const StatusFileRead read = read_status_file(file);
  if (read.state == StatusFileRead::State::absent) {
    report.text += fmt::format(
        "没有状态文件：这个文件夹中还没有运行过 orvane（计划任务的“起始于”是别的文件夹时，"
        "请写成 orvane-replay --status 那个文件夹）\n");
    return report;
  }
  if (read.state == StatusFileRead::State::damaged) {
    report.text += fmt::format("状态文件已损坏，无法读取: {}（下次运行会重写它）\n", visible_text(read.damage));
    return report;
  }
  // Set only past both early returns; run_replay() turns it into exit status 0, and the other two
  // cases into the status for unreadable input.
  report.read = true;
  const RunStatus& s = read.status;
  // A reference to the report's own text, so the appends below land in what is returned.
  std::string& out = report.text;
  out += fmt::format("程序版本: {}\n", visible_text(s.version));
  out += fmt::format("开始时间: {}\n结束时间: {}\n", shown_time(s.start), shown_time(s.end));
  out += fmt::format("结果: {}\n结束方式: {}\n退出状态: {}\n", result_text(s.result), outcome_text(s.outcome),
                     s.exit_status);
  const RunStatus::Counts& c = s.counts;
  out += fmt::format(
      "未读邮件: {}，符合规则: {}，保存到目标目录的附件: {}，存入备份目录的附件: {}，投递的暂存附件: {}，"
      "处理失败的邮件: {}，保持未读的邮件: {}\n",
      c.unseen, c.matched, c.filed, c.parked, c.delivered, c.failed, c.left_unseen);
  out += fmt::format("上次成功处理: {}\n", shown_time(s.last_success, "没有记录"));
  // Both arms must have one type, hence the explicit std::string. A level other than "error" reads
  // as a warning.
  out += s.event_id ? fmt::format("事件日志: {} {}\n", s.event_level == "error" ? "错误" : "警告", *s.event_id)
                    : std::string("事件日志: 无\n");
  if (!s.failures.empty()) {
    out += "运行日志中最先记录的问题:\n";
    for (const std::string& line : s.failures) out += fmt::format("  {}\n", visible_text(line));
  }
  if (s.parked.empty()) {
    out += "暂存的附件: 无\n";
  } else {
    // Summed in a pass of its own because the total is printed above the lines per target: targets
    // with 3 and 4 files give 7.
    std::size_t total = 0;
    for (const RunStatus::ParkedTarget& target : s.parked) total += target.files;
    out += fmt::format("暂存的附件: 共 {} 个\n", total);
    for (const RunStatus::ParkedTarget& target : s.parked) {
      out += target.oldest ? fmt::format("  {}: {} 个，最早的暂存于 {}（已等待 {}）\n", visible_text(target.target),
                                         target.files, shown_time(*target.oldest), waited_text(now - *target.oldest))
                           : fmt::format("  {}: {} 个\n", visible_text(target.target), target.files);
    }
  }
  if (s.parked_reminder_sent) out += fmt::format("上次暂存提醒: {}\n", shown_time(*s.parked_reminder_sent));
  if (s.login_backoff_until) {
    // The comparison is strict, so a pause that ends exactly at `now` is reported as over.
    out += *s.login_backoff_until > now
               ? fmt::format("登录暂停至: {}（之前的运行不连接邮箱）\n", shown_time(*s.login_backoff_until))
               : fmt::format("登录暂停已于 {} 结束\n", shown_time(*s.login_backoff_until));
  }
  out += fmt::format("运行日志: {}\n", s.log_file ? visible_text(*s.log_file) : std::string("只写到了标准错误输出"));
  return report;
}

}  // namespace orvane
