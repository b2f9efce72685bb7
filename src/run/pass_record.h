#pragma once

#include <chrono>
#include <optional>

#include "run/pass_event.h"

// What every run leaves behind besides its log and its Event Log entry: the
// status file for monitoring, and the reminder while parked attachments
// wait.
namespace orvane {

// Ends a run's record, after its own Event Log entry (`entry`, if any):
// when `summary` carries a reminder threshold and parked attachments have
// waited longer, a reminder (warning 2006) goes to `report` as a second
// entry and one line to the log, at most once per threshold period; then
// the status file is rewritten in the working folder with how the run
// started (`started`) and ended, `exit_status`, its counts, the parked
// attachments by target, and what later runs must remember. Never fails: a
// reminder that cannot be reported or a status file that cannot be written
// costs one log line when the log is open, and never the exit status.
// Returns whether parked attachments still wait for their folder: a run
// that leaves them waiting has not seen its problem end.
bool record_run(const PassSummary& summary, const std::optional<EventEntry>& entry, int exit_status,
                std::chrono::system_clock::time_point started, const EventReporter& report, bool log_open);

// The status file's one-word name of how a run ended.
const char* outcome_name(PassEnd end);

}  // namespace orvane
