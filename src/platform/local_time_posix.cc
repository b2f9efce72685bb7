/*
 * Breaks an instant into local calendar fields with localtime_r, which fills the caller's own
 * struct, not a shared static one.
 */
#include "platform/local_time.h"

#include <cerrno>
#include <system_error>

#include <time.h>

namespace orvane {

std::tm local_calendar_time(std::time_t time) {
  std::tm fields{};
  if (localtime_r(&time, &fields) == nullptr) throw std::system_error(errno, std::generic_category(), "localtime_r");
  return fields;
}

}  // namespace orvane
