#pragma once

#include <functional>

#include "config/settings.h"
#include "mailbox/sweep_tally.h"
#include "run/pass_event.h"

namespace orvane {

// The mailbox work of one pass, passed in so that the driver's outcomes can
// be tested without a server. main wires in the real connection and sweep.
struct MailboxSteps {
  // Opens and logs in with the configured password; false when no
  // connection was returned (the step has logged why).
  std::function<bool(const Settings&)> connect;
  // The unseen-message sweep over the open connection; it counts into the
  // tally what the end of the pass must report.
  std::function<bool(const Settings&, SweepTally&)> sweep;
  // Ends the open connection; may fail in any way.
  std::function<void()> logout;
  // Claims the mailbox for this pass before anything touches it (see
  // platform/mailbox_lock.h): false when another pass of the same mailbox is
  // running. Left empty, nothing is claimed.
  std::function<bool(const Settings&)> claim;
  // After a connect that returned false: whether the server refused the
  // credentials (not a network fault), which pauses the next runs' logins
  // (see run/login_pause.h). Left empty, no failure counts as a refusal.
  std::function<bool()> login_refused;
};

enum class PassResult { completed, failed, interrupted };

// The process exit status for a pass: 0 when it went through or the user
// interrupted it, 2 when it failed, so that a scheduler shows a failed run.
int exit_status_for(PassResult result);

// The exit status of a start that found another pass of its mailbox running.
inline constexpr int kMailboxBusyStatus = 4;

// Banner, connection stage, sweep stage and closing stage of one pass. Never
// fails: an interrupt or a failure escaping the mailbox steps is logged and
// the closing stage still runs. `summary`, when given, gets how the pass
// ended and the sweep's tally.
PassResult start_monitoring(const Settings& settings, const MailboxSteps& steps, PassSummary* summary = nullptr);

// The whole run after the program starts: version line, configuration,
// checks, one pass. Returns the exit status; start-up failures (the log file
// or the configuration cannot be read) are written to standard error. A run
// that needs a person ends with one entry handed to `report` (see
// pass_event); a report that fails costs one log line, never the run.
int run_orvane(const MailboxSteps& steps, const EventReporter& report = report_to_event_log);

// Ends a start refused before any pass as run_orvane ends its runs: the
// entry for `summary`, with the run log's first failure lines, handed to
// `report`; a report that fails costs one log line when the log is open.
void tell_refused_start(PassSummary& summary, const EventReporter& report, bool log_open);

}  // namespace orvane
