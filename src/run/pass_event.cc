#include "run/pass_event.h"

#include <fmt/format.h>

#include "text/replace.h"

namespace orvane {
namespace {

std::optional<std::pair<EventId, std::string>> error_kind(const PassSummary& summary) {
  switch (summary.end) {
    case PassEnd::configuration_unusable:
      return std::pair{EventId::configuration_unusable, std::string("orvane 未能开始处理邮件：配置文件无法使用。")};
    case PassEnd::log_unavailable:
      return std::pair{EventId::log_unavailable, std::string("orvane 未能开始处理邮件：无法打开运行日志。")};
    case PassEnd::no_connection:
      return std::pair{EventId::no_connection, std::string("orvane 无法连接或登录邮箱，本次没有处理任何邮件。")};
    case PassEnd::inbox_unsearchable:
      return std::pair{EventId::inbox_unsearchable,
                       std::string("orvane 已登录邮箱，但无法打开或搜索收件箱，本次没有处理任何邮件。")};
    case PassEnd::broke_off:
      return std::pair{EventId::pass_broke_off, std::string("orvane 处理邮件时中途出错，本次处理未完成。")};
    case PassEnd::arguments_refused:
      return std::pair{EventId::arguments_refused,
                       std::string("orvane 未能开始处理邮件：启动时带有它不接受的命令行参数。")};
    case PassEnd::completed:
    case PassEnd::interrupted:
    case PassEnd::mailbox_busy:
    // Told once, by the run whose login was refused; the runs that then
    // leave the server alone add nothing new.
    case PassEnd::login_backoff:
      break;
  }
  return std::nullopt;
}

std::optional<EventId> warning_kind(const SweepTally& sweep) {
  if (sweep.set_aside > 0) return EventId::messages_set_aside;
  if (sweep.left_unseen_after_failure > 0) return EventId::messages_left_unseen;
  bool backup = false;
  for (const SweepTally::Fallback& fallback : sweep.fallbacks) {
    if (fallback.emergency) return EventId::files_in_emergency;
    backup = true;
  }
  if (backup) return EventId::files_in_backup;
  return std::nullopt;
}

std::string fallback_line(const SweepTally::Fallback& f) {
  const std::string target = f.target.empty() ? std::string("（未配置保存目录）") : f.target;
  if (f.emergency) {
    return fmt::format("{} 封邮件的 {} 个附件无法存入 {}，已存入本地紧急备份目录 {}", f.messages, f.files, target,
                       f.folder);
  }
  return fmt::format("{} 封邮件的 {} 个附件无法存入 {}，已存入本地备份目录 {}", f.messages, f.files, target, f.folder);
}

// The text is the one insertion string of a message that is just "%1", and
// viewers expand codes within what they inserted too: "%2" as another
// string, "%%1234" as a parameter message, "%{S-1-5-18}" as an account's
// name, and a viewer that formats the text again reads "%n", "%t" or "% "
// as well. Nothing escapes them, so every percent sign is written
// full-width, "％": a quoted name "付款%1.pdf" reads "付款％1.pdf".
std::string without_percent_signs(std::string_view text) { return replace_all(text, "%", "％"); }

// A mailbox that every start finds busy for longer than any pass may run:
// a pass that hangs, or another process that holds the lock.
std::optional<EventEntry> busy_event(const PassSummary& summary) {
  if (summary.busy_for <= kTaskTimeLimit) return std::nullopt;
  std::string text = fmt::format(
      "orvane 未处理邮件：邮箱已连续 {} 分钟被另一个进程占用，超过计划任务的时间限制（{} 分钟）。\r\n"
      "可能是一次处理卡住未结束，或另一个计划任务、另一个账户的进程在处理同一邮箱。",
      std::chrono::duration_cast<std::chrono::minutes>(summary.busy_for).count(), kTaskTimeLimit.count());
  text += summary.log_file ? fmt::format("\r\n运行日志: {}", *summary.log_file)
                           : std::string("\r\n运行日志: 只写到了标准错误输出");
  return EventEntry{EventLevel::warning, EventId::mailbox_busy_too_long, std::move(text)};
}

}  // namespace

std::optional<EventEntry> pass_event(const PassSummary& summary) {
  if (summary.end == PassEnd::mailbox_busy) return busy_event(summary);
  const std::optional<std::pair<EventId, std::string>> error = error_kind(summary);
  const std::optional<EventId> warning = warning_kind(summary.sweep);
  if (!error && !warning) return std::nullopt;

  std::vector<std::string> lines;
  if (error) {
    lines.push_back(error->second);
  } else if (summary.end == PassEnd::interrupted) {
    lines.push_back("orvane 的本次处理被中断，中断前有需要处理的问题。");
  } else {
    lines.push_back("orvane 已处理完收件箱，但有需要处理的问题。");
  }
  if (summary.sweep.listed > 0) lines.push_back(fmt::format("未读邮件: {} 封", summary.sweep.listed));
  for (const SweepTally::Fallback& fallback : summary.sweep.fallbacks) lines.push_back(fallback_line(fallback));
  if (summary.sweep.left_unseen_after_failure > 0) {
    lines.push_back(
        fmt::format("{} 封邮件因处理失败保持未读，下次运行时会重试", summary.sweep.left_unseen_after_failure));
  }
  if (summary.sweep.set_aside > 0) {
    lines.push_back(fmt::format("{} 封邮件连续 {} 次处理失败，已移到文件夹 {}，不会再自动处理，请人工查看",
                                summary.sweep.set_aside, summary.sweep.failed_after, summary.sweep.failed_folder));
  }
  if (!summary.reason.empty()) lines.push_back(fmt::format("原因: {}", summary.reason));
  if (!summary.failure_lines.empty()) {
    lines.push_back("运行日志中最先记录的问题:");
    for (const std::string& line : summary.failure_lines) lines.push_back("  " + line);
  }
  lines.push_back(summary.log_file ? fmt::format("运行日志: {}", *summary.log_file)
                                   : std::string("运行日志: 只写到了标准错误输出"));

  std::string text;
  for (const std::string& line : lines) {
    if (!text.empty()) text += "\r\n";
    text += without_percent_signs(line);
  }
  if (error) return EventEntry{EventLevel::error, error->first, std::move(text)};
  return EventEntry{EventLevel::warning, *warning, std::move(text)};
}

void report_to_event_log(const EventEntry& entry) {
  write_event_log_entry(entry.level, static_cast<std::uint32_t>(entry.id), entry.text);
}

}  // namespace orvane
