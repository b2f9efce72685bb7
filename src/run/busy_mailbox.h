#pragma once

#include <chrono>
#include <string_view>

// How long the starts of one working folder have found their mailbox busy.
// A start that finds another pass running leaves the mailbox alone; one
// such start is nothing, but a mailbox held longer than a pass may take
// means a pass that hangs or someone holding the lock, which an
// administrator must hear of.
namespace orvane {

// In the working folder: the time of the first start that found the
// mailbox busy since the last pass, in seconds since 1970 (UTC).
inline constexpr std::string_view kBusySinceFile = "mailbox_busy_since.txt";

// Notes a start that found the mailbox busy at `now`: the first one since
// the last pass writes its time. Returns how long ago the first one was
// (zero for the first itself). A record that cannot be read counts as none
// and is written anew; one that cannot be written costs nothing but the
// measure. Never fails.
std::chrono::seconds note_busy_start(std::chrono::system_clock::time_point now);

// A start that got the mailbox: the busy record goes. Never fails.
void forget_busy_starts();

}  // namespace orvane
