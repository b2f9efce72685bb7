#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The status file: what the last run of the program did, rewritten at the
// end of every run in the working folder, for monitoring tools (Zabbix,
// PRTG) that read a file rather than the Event Log, and for
// `orvane-replay --status`. Besides the monitoring fields it carries what a
// later run must remember: the last successful pass and the last reminder
// about parked attachments. Never holds a secret: its texts are the run
// log's, which never has one.
namespace orvane {

// The file's name in the working folder.
inline constexpr std::string_view kStatusFile = "orvane-status.json";

// The largest status file read. A run writes a few kilobytes; anything far
// larger is not one of ours.
inline constexpr std::uintmax_t kStatusFileMaxBytes = std::uintmax_t{1} << 20;

// The run's failure lines kept in the file, as many as the Event Log entry
// quotes at most.
inline constexpr std::size_t kStatusFailureLines = 10;

using StatusTime = std::chrono::sys_seconds;

struct RunStatus {
  std::string version;
  StatusTime start{};
  StatusTime end{};
  // "ok", "warning" or "error": what a monitoring trigger looks at.
  std::string result;
  // How the run ended, one word: "completed", "interrupted", "mailbox_busy",
  // "configuration_unusable", "log_unavailable", "no_connection",
  // "login_backoff", "inbox_unsearchable", "broke_off", "arguments_refused".
  std::string outcome;
  int exit_status = 0;

  struct Counts {
    std::size_t unseen = 0;       // messages the search listed
    std::size_t matched = 0;      // messages a rule matched
    std::size_t filed = 0;        // attachments saved in their own folder
    std::size_t parked = 0;       // attachments saved in a local fallback folder instead
    std::size_t delivered = 0;    // parked attachments delivered to their folder
    std::size_t failed = 0;       // messages left unseen because something failed
    std::size_t left_unseen = 0;  // messages left unseen for any reason (failures, mark_as_read off)
    friend bool operator==(const Counts&, const Counts&) = default;
  } counts;

  // The end of the last run whose pass swept the inbox, this one or one
  // before.
  std::optional<StatusTime> last_success;

  // The Event Log entry the run ended with ("error" or "warning"), if any.
  std::optional<std::uint32_t> event_id;
  std::string event_level;
  // The first failure records of the run log.
  std::vector<std::string> failures;

  // Attachments still parked after the run, one entry per target folder.
  struct ParkedTarget {
    std::string target;
    std::size_t files = 0;
    // When the oldest of them was parked; nullopt when none could be looked at.
    std::optional<StatusTime> oldest;
    friend bool operator==(const ParkedTarget&, const ParkedTarget&) = default;
  };
  std::vector<ParkedTarget> parked;

  // The last reminder about attachments parked too long.
  std::optional<StatusTime> parked_reminder_sent;
  // While logins are paused after a refused one: the first time a run will
  // try again.
  std::optional<StatusTime> login_backoff_until;

  // Where the run log is (absent when it went to standard error only) and
  // the working folder, absolute.
  std::optional<std::string> log_file;
  std::string working_folder;

  friend bool operator==(const RunStatus&, const RunStatus&) = default;
};

// The file's text: a JSON object, times in local time with their offset
// (ISO 8601), ages of parked attachments in whole minutes as of `status.end`.
// Throws std::system_error when the host cannot convert a time.
std::string status_json(const RunStatus& status);

// What reading the status file found.
struct StatusFileRead {
  enum class State { absent, damaged, read };
  State state = State::absent;
  // For a damaged file: why it could not be read.
  std::string damage;
  RunStatus status;
};

// Reads the status text; a text that is not what status_json writes (a
// missing or ill-typed field, a time that is none) is damaged.
StatusFileRead read_status_text(std::string_view text);

// Reads the status file at `path` (a plain file of at most
// kStatusFileMaxBytes, never through a link). Never fails: a file that
// cannot be read is damaged, with the reason.
StatusFileRead read_status_file(const std::filesystem::path& path);

// How long something has waited, as the reminder, the log and --status say
// it: "3 天 4 小时", "5 小时 20 分钟", "45 分钟" (never negative).
std::string waited_text(std::chrono::seconds waited);

// Replaces the status file at `path` as one step: a crash leaves the old
// file or the new one, never a part. Throws std::system_error.
void write_status_file(const std::filesystem::path& path, const RunStatus& status);

}  // namespace orvane
