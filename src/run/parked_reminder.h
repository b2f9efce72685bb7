#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "run/pass_event.h"
#include "storage/parked_backlog.h"

// A reminder while attachments wait in the fallback folders. A share that
// stays down over a weekend gives one warning on the pass that parked the
// files and then silence: the files wait, and whoever waits for them does
// not know. Once the oldest has waited longer than a threshold, a warning
// of its own goes out, again each time another threshold period has passed
// while files still wait.
namespace orvane {

// How long the oldest file may wait before the first reminder, when the
// configuration does not say.
inline constexpr std::chrono::minutes kDefaultParkedReminder{4 * 60};

// The reminder due at `now`, or nullopt: none when the threshold is zero
// (reminders off), when no parked file is older than it, or when the last
// reminder (`last_sent`) went out less than one threshold ago. A last
// reminder "in the future" (a clock set back) counts as none.
// `log_file` is named in the text as every entry names it.
std::optional<EventEntry> parked_reminder(const std::vector<ParkedBacklog>& backlog, std::chrono::sys_seconds now,
                                          std::optional<std::chrono::sys_seconds> last_sent,
                                          std::chrono::minutes threshold, const std::optional<std::string>& log_file);

}  // namespace orvane
