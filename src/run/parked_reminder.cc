/*
 * Decides from the backlog of the targets whether a warning is due, and words it. It keeps no
 * state and reads no clock: the spacing of reminders rests on the last_sent that the caller passes
 * in.
 */
#include "run/parked_reminder.h"

#include <fmt/format.h>

#include "log/run_status.h"
#include "text/replace.h"

namespace orvane {
namespace {

using namespace std::chrono;

}  // namespace

std::optional<EventEntry> parked_reminder(const std::vector<ParkedBacklog>& backlog, sys_seconds now,
                                          std::optional<sys_seconds> last_sent, minutes threshold,
                                          const std::optional<std::string>& log_file) {
  if (threshold <= minutes::zero()) return std::nullopt;
  // With a threshold of 240 minutes, a reminder sent 239 minutes ago holds this one back; one sent
  // exactly 240 minutes ago does not.
  if (last_sent && *last_sent <= now && now - *last_sent < threshold) return std::nullopt;

  std::size_t files = 0;
  std::optional<sys_seconds> oldest;
  bool overdue = false;
  for (const ParkedBacklog& target : backlog) {
    files += target.files;
    // Files without a known age count in the total but cannot make the reminder due.
    if (!target.oldest) continue;
    if (!oldest || *target.oldest < *oldest) oldest = target.oldest;
    overdue = overdue || now - *target.oldest >= threshold;
  }
  // Past this point oldest has a value, since overdue is set only after it; the text below
  // dereferences it.
  if (!overdue) return std::nullopt;

  std::string text = fmt::format(
      "orvane 提醒：{} 个附件仍暂存在本地备份目录中等待投递，最早的已等待 {}（超过 {}）。\r\n"
      "请检查下列目标目录（网络共享）是否可用；恢复后，开启 deliver_parked 的运行会自动投递。",
      files, waited_text(now - *oldest), waited_text(threshold));
  for (const ParkedBacklog& target : backlog) {
    text += target.oldest ? fmt::format("\r\n  {}: {} 个，最早的已等待 {}", target.target, target.files,
                                        waited_text(now - *target.oldest))
                          : fmt::format("\r\n  {}: {} 个", target.target, target.files);
  }
  text += log_file ? fmt::format("\r\n运行日志: {}", *log_file) : std::string("\r\n运行日志: 只写到了标准错误输出");
  // As every entry: a percent sign in a target would be read as an insertion.
  return EventEntry{EventLevel::warning, EventId::parked_reminder, replace_all(text, "%", "％")};
}

}  // namespace orvane
