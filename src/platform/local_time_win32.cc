#include "platform/local_time.h"

#include <chrono>
#include <ctime>
#include <system_error>

#include <time.h>

namespace orvane {

// GetLocalTime stops at milliseconds; the system clock has 100 ns steps.
LocalClockReading local_time_now() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
  const std::time_t time = static_cast<std::time_t>(seconds.count());
  std::tm broken_down{};
  if (const errno_t error = localtime_s(&broken_down, &time); error != 0) {
    throw std::system_error(error, std::generic_category(), "localtime_s");
  }
  return {broken_down.tm_year + 1900,
          broken_down.tm_mon + 1,
          broken_down.tm_mday,
          broken_down.tm_hour,
          broken_down.tm_min,
          broken_down.tm_sec,
          static_cast<int>(std::chrono::duration_cast<std::chrono::microseconds>(since_epoch - seconds).count())};
}

}  // namespace orvane
