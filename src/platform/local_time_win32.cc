/*
 * Breaks an instant into local calendar fields with localtime_s, which returns its error code
 * directly and takes the result first.
 */
#include "platform/local_time.h"

#include <system_error>

#include <time.h>

namespace orvane {

std::tm local_calendar_time(std::time_t time) {
  std::tm fields{};
  if (const errno_t error = localtime_s(&fields, &time); error != 0) {
    throw std::system_error(error, std::generic_category(), "localtime_s");
  }
  return fields;
}

}  // namespace orvane
