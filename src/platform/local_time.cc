#include "platform/local_time.h"

#include <chrono>

namespace orvane {

LocalClockReading local_time_now() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
  const std::tm fields = local_calendar_time(static_cast<std::time_t>(seconds.count()));
  return {fields.tm_year + 1900,
          fields.tm_mon + 1,
          fields.tm_mday,
          fields.tm_hour,
          fields.tm_min,
          fields.tm_sec,
          static_cast<int>(std::chrono::duration_cast<std::chrono::microseconds>(since_epoch - seconds).count())};
}

}  // namespace orvane
