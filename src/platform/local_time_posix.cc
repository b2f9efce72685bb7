#include "platform/local_time.h"

#include <cerrno>
#include <chrono>
#include <ctime>
#include <system_error>

#include <time.h>

namespace orvane {

LocalClockReading local_time_now() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
  const std::time_t time = static_cast<std::time_t>(seconds.count());
  std::tm broken_down{};
  if (localtime_r(&time, &broken_down) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "localtime_r");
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
