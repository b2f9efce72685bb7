#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string_view>

#include "run/pass_event.h"

// What the chat alerts remember between passes: which problems were told to
// the chat, and when, so that a problem that stays is told once and then
// only after the quiet period, and its end is told once.
namespace orvane {

// In the working folder, beside orvane.log.
inline constexpr std::string_view kAlertStateFile = "orvane-alerts.json";

// Larger than any state this program writes (a few ids); a larger file is
// something else and is not read.
inline constexpr std::size_t kAlertStateLimit = 16 * 1024;

struct AlertState {
  using Clock = std::chrono::system_clock;
  // The problems told and not yet reported gone: id and when it was last
  // sent.
  std::map<EventId, Clock::time_point> outstanding;

  // Whether `id` is to be sent at `now`: not told yet, told at least `quiet`
  // ago, or told "later" than now (the clock was set back).
  bool due(EventId id, Clock::time_point now, std::chrono::minutes quiet) const;
};

// The state in `file`. A missing file is an empty state. A file that cannot
// be read or is damaged (not the JSON this program writes, over
// kAlertStateLimit, not a plain file) is an empty state too, and costs one
// log line: at worst a problem is told once more. Never fails.
AlertState read_alert_state(const std::filesystem::path& file);

// Replaces `file` with `state` so that a crash leaves the old state or the
// new one, never a broken file. Throws std::exception when it cannot.
void write_alert_state(const std::filesystem::path& file, const AlertState& state);

}  // namespace orvane
