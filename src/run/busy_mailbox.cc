#include "run/busy_mailbox.h"

#include <charconv>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "platform/file_system.h"
#include "platform/file_write.h"
#include "platform/path.h"

namespace orvane {
namespace {

using Clock = std::chrono::system_clock;

// The recorded time, when the file holds one that is not in the future.
std::optional<std::int64_t> recorded(std::int64_t now) {
  try {
    // The file is small; anything else at its name is no record.
    const std::optional<std::string> text = read_regular_file(path_from_utf8(kBusySinceFile), 64);
    if (!text) return std::nullopt;
    std::int64_t seconds = 0;
    const char* end = text->data() + text->size();
    const auto [stop, error] = std::from_chars(text->data(), end, seconds);
    if (error != std::errc() || (stop != end && *stop != '\n') || seconds < 0 || seconds > now) return std::nullopt;
    return seconds;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

std::chrono::seconds note_busy_start(Clock::time_point now) {
  const std::int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  if (const std::optional<std::int64_t> since = recorded(seconds)) return std::chrono::seconds(seconds - *since);
  try {
    write_file_atomically(path_from_utf8(kBusySinceFile), std::to_string(seconds) + "\n", Flush::by_system,
                          Publish::replacing);
  } catch (const std::exception&) {
    // Without the record the next busy start begins the measure again.
  }
  return std::chrono::seconds(0);
}

void forget_busy_starts() {
  try {
    if (path_exists(path_from_utf8(kBusySinceFile))) remove_file(path_from_utf8(kBusySinceFile));
  } catch (const std::exception&) {
    // A record left behind makes the next busy start report too early at
    // worst.
  }
}

}  // namespace orvane
