#pragma once

#include <chrono>
#include <filesystem>
#include <string>

namespace orvane {

// What --status shows.
struct StatusReport {
  std::string text;
  // A status was read; false when there is none or it is damaged.
  bool read = false;
};

// The last run recorded in the working folder `work` (see log/run_status.h),
// readably, ages as of `now`; or that there is none, or that the file is
// damaged and why. Reads only.
StatusReport show_status(const std::filesystem::path& work, std::chrono::sys_seconds now);

}  // namespace orvane
