#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// What still waits in the fallback folders: the attachments of each target
// and how long the oldest has waited, for the status file and the reminder.
namespace orvane {

struct ParkedBacklog {
  std::string target;
  std::size_t files = 0;
  // When the oldest of them was parked (its file's last write); nullopt when
  // no parked file of the target could be looked at.
  std::optional<std::chrono::sys_seconds> oldest;
};

// The parked attachments named by the journals of the fallback folders under
// `work`, one entry per target in the order first met (each journal line
// counts, whatever its file's state). Reads only. Never fails: a journal that
// cannot be read is left out (the delivery and --list-parked report it), a
// damaged line too.
std::vector<ParkedBacklog> parked_backlog(const std::filesystem::path& work);

}  // namespace orvane
