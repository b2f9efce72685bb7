#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "mailbox/sweep_tally.h"
#include "platform/event_log.h"

namespace orvane {

// How a start of the program ended, as far as someone watching it must know.
enum class PassEnd {
  completed,               // the inbox was swept
  interrupted,             // Ctrl+C
  mailbox_busy,            // another pass of the mailbox was running
  configuration_unusable,  // the configuration could not be read or was refused
  log_unavailable,         // the run log could not be opened
  no_connection,           // no connection or login
  inbox_unsearchable,      // logged in, but the unseen messages could not be listed
  broke_off,               // a failure escaped the connection or the sweep
  login_backoff,           // logins paused after a refused one; no connection was tried
  arguments_refused,       // started with arguments it does not take
};

// Everything the end of a run knows for its Event Log entry.
struct PassSummary {
  PassEnd end = PassEnd::completed;
  SweepTally sweep;
  // The first failure records of the run log (see log/failure_lines.h).
  std::vector<std::string> failure_lines;
  // Where the run log is; nullopt when it went to standard error alone.
  std::optional<std::string> log_file;
  // A failure that went to standard error only (the run log could not take it).
  std::string reason;
  // For a start that found its mailbox busy: how long the starts of this
  // working folder have found it so (see run/busy_mailbox.h).
  std::chrono::seconds busy_for{0};

  // For the status file and the reminder (run/pass_record.h).
  // Parked attachments this pass delivered to their folders.
  std::size_t delivered = 0;
  // While logins are paused after a refused one: when the next run may try.
  std::optional<std::chrono::sys_seconds> login_backoff_until;
  // How long parked attachments may wait before a reminder; nullopt for a
  // run that never got to its mailbox's turn (no settings, a busy mailbox).
  std::optional<std::chrono::minutes> parked_reminder;
};

// The longest a pass may run: the time limit of the scheduled task that the
// guide ships (packaging/windows/orvane-task.xml). A mailbox busy for longer
// is held by something else than a pass that the scheduler will stop.
inline constexpr std::chrono::minutes kTaskTimeLimit{60};

// The documented event ids, one per kind of pass that needs a person. Errors
// are 1xxx, warnings 2xxx; the message table of the executable has each.
enum class EventId : std::uint32_t {
  configuration_unusable = 1001,
  no_connection = 1002,
  inbox_unsearchable = 1003,
  pass_broke_off = 1004,
  log_unavailable = 1005,
  arguments_refused = 1006,
  files_in_backup = 2001,
  files_in_emergency = 2002,
  messages_left_unseen = 2003,
  mailbox_busy_too_long = 2004,
  messages_set_aside = 2005,
  // A second entry of its own, beside the one a run ends with (see
  // run/parked_reminder.h).
  parked_reminder = 2006,
};

struct EventEntry {
  EventLevel level;
  EventId id;
  std::string text;
};

// The one Event Log entry a run ends with, or nullopt for a run that needs
// nobody: a clean pass, an interrupted one without trouble, or one that found
// another pass of its mailbox running (a warning of its own once the mailbox
// has been busy longer than kTaskTimeLimit). An error for a run that failed or
// could not start; a warning for a pass that went through but filed into a
// local fallback folder, left messages unseen because of a failure or moved
// messages that keep failing to failed_folder (then the id is the first of:
// set aside, left unseen, emergency folder, backup folder).
std::optional<EventEntry> pass_event(const PassSummary& summary);

// Writes an entry; the real one is the Windows Event Log.
using EventReporter = std::function<void(const EventEntry&)>;

// Writes `entry` to the Event Log (nothing on POSIX); throws when it cannot.
void report_to_event_log(const EventEntry& entry);

}  // namespace orvane
