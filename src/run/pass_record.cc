/*
 * Turns a run's summary, Event Log entry and exit status into the status file, and sends a
 * reminder when parked attachments have waited too long. The previous status file is read before
 * anything is decided, since the last success and the last reminder's time are carried over from
 * it. One look at the parked backlog feeds the reminder, the result word, the listed targets and
 * the returned flag. The new file is written last, so that it also remembers a reminder sent a
 * moment before.
 */
#include "run/pass_record.h"

#include <algorithm>
#include <exception>
#include <filesystem>

#include <fmt/format.h>

#include "constants/build_constants.h"
#include "log/run_log.h"
#include "log/run_status.h"
#include "platform/path.h"
#include "run/parked_reminder.h"
#include "storage/parked_backlog.h"

namespace orvane {
namespace {

using namespace std::chrono;

// Writes a line only where there is a log; nothing here may end the run.
void log_if_open(bool log_open, const std::string& text) {
  if (!log_open) return;
  try {
    log_failure(text);
  } catch (const std::exception&) {
    // The log refused too: the status file or the entry is simply missing.
  }
}

std::string working_folder() {
  try {
    return path_to_utf8(std::filesystem::absolute(std::filesystem::current_path()));
  } catch (const std::exception&) {
    // A folder that cannot be named costs this one field, not the whole status file.
    return ".";
  }
}

// "error" for a run that failed or could not start, "warning" for one that
// needs a look (an Event Log warning, a busy mailbox, attachments waiting
// longer than the reminder allows), "ok" otherwise.
std::string result_of(const PassSummary& summary, const std::optional<EventEntry>& entry, int exit_status,
                      bool overdue) {
  // A busy mailbox is exempt from the exit status test: it ends with status 4 and, without an
  // error entry, falls through to "warning", while a failed connection with status 2 gives "error"
  // even without an entry.
  if ((entry && entry->level == EventLevel::error) || (exit_status != 0 && summary.end != PassEnd::mailbox_busy)) {
    return "error";
  }
  if (entry || summary.end == PassEnd::mailbox_busy || overdue) return "warning";
  return "ok";
}

// Reaching the threshold already counts: with 60 minutes and an oldest file from 09:00, the answer
// turns true at 10:00. A target whose oldest time is unknown never counts, and a missing, zero or
// negative threshold turns the check off.
bool overdue(const std::vector<ParkedBacklog>& backlog, sys_seconds now, const std::optional<minutes>& threshold) {
  if (!threshold || *threshold <= minutes::zero()) return false;
  return std::any_of(backlog.begin(), backlog.end(),
                     [&](const ParkedBacklog& b) { return b.oldest && now - *b.oldest >= *threshold; });
}

}  // namespace

const char* outcome_name(PassEnd end) {
  switch (end) {
    case PassEnd::completed:
      return "completed";
    case PassEnd::interrupted:
      return "interrupted";
    case PassEnd::mailbox_busy:
      return "mailbox_busy";
    case PassEnd::configuration_unusable:
      return "configuration_unusable";
    case PassEnd::log_unavailable:
      return "log_unavailable";
    case PassEnd::no_connection:
      return "no_connection";
    case PassEnd::inbox_unsearchable:
      return "inbox_unsearchable";
    case PassEnd::broke_off:
      return "broke_off";
    case PassEnd::arguments_refused:
      return "arguments_refused";
    case PassEnd::login_backoff:
      return "login_backoff";
  }
  return "unknown";
}

bool record_run(const PassSummary& summary, const std::optional<EventEntry>& entry, int exit_status,
                system_clock::time_point started, const EventReporter& report, bool log_open) {
  // Declared outside the try so that a failure after the backlog was read, such as an unwritable
  // status file, still returns the true answer.
  bool parked_waiting = false;
  try {
    const sys_seconds now = floor<seconds>(system_clock::now());
    const auto status_path = path_from_utf8(kStatusFile);
    // A damaged or foreign file carries nothing over: the last success is
    // then unknown, and a reminder may come one period early.
    const StatusFileRead before = read_status_file(status_path);
    const bool carried = before.state == StatusFileRead::State::read;
    const std::vector<ParkedBacklog> backlog = parked_backlog(std::filesystem::current_path());
    parked_waiting = !backlog.empty();

    RunStatus status;
    status.parked_reminder_sent = carried ? before.status.parked_reminder_sent : std::nullopt;
    if (summary.parked_reminder) {
      if (const std::optional<EventEntry> reminder =
              parked_reminder(backlog, now, status.parked_reminder_sent, *summary.parked_reminder, summary.log_file)) {
        // Set before the report, so a reminder that the reporter refuses still counts as sent and
        // is not repeated on the next start.
        status.parked_reminder_sent = now;
        log_if_open(log_open,
                    fmt::format("提醒：暂存的附件已等待超过 {}，已写入事件日志（事件 ID {}）",
                                waited_text(*summary.parked_reminder), static_cast<std::uint32_t>(reminder->id)));
        // Caught here rather than by the outer handler, which would skip writing the status file.
        try {
          report(*reminder);
        } catch (const std::exception& e) {
          log_if_open(log_open, fmt::format("无法写入 Windows 事件日志: {}", e.what()));
        }
      }
    }

    status.version = std::string(VERSION);
    status.start = floor<seconds>(started);
    status.end = now;
    status.result = result_of(summary, entry, exit_status, overdue(backlog, now, summary.parked_reminder));
    status.outcome = outcome_name(summary.end);
    status.exit_status = exit_status;
    const SweepTally& sweep = summary.sweep;
    // Filled by position: the order must follow the fields of the counts.
    status.counts = {sweep.listed,         sweep.matched,     sweep.filed,
                     sweep.parked_files(), summary.delivered, sweep.left_unseen_after_failure,
                     sweep.left_unseen};
    // A run that does not complete keeps the earlier success time, so the file still tells how
    // long ago things last went well.
    status.last_success = summary.end == PassEnd::completed ? std::optional(now)
                          : carried                         ? before.status.last_success
                                                            : std::nullopt;
    if (entry) {
      status.event_id = static_cast<std::uint32_t>(entry->id);
      status.event_level = entry->level == EventLevel::error ? "error" : "warning";
    }
    // The smaller of the two keeps the end iterator inside the vector when there are fewer lines
    // than the limit.
    const std::size_t kept = std::min(summary.failure_lines.size(), kStatusFailureLines);
    status.failures.assign(summary.failure_lines.begin(), summary.failure_lines.begin() + kept);
    // The reason stands in only when no failure line was collected, as when the log could not be
    // opened.
    if (status.failures.empty() && !summary.reason.empty()) status.failures.push_back(summary.reason);
    for (const ParkedBacklog& target : backlog) status.parked.push_back({target.target, target.files, target.oldest});
    status.login_backoff_until = summary.login_backoff_until;
    status.log_file = summary.log_file;
    status.working_folder = working_folder();
    write_status_file(status_path, status);
  } catch (const std::exception& e) {
    log_if_open(log_open, fmt::format("无法写入状态文件 {}: {}", kStatusFile, e.what()));
  }
  return parked_waiting;
}

}  // namespace orvane
