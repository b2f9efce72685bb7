#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace orvane {

// A date and time as written, never converted to another zone. Values read
// from a header keep their written offset; the local clock gives none.
struct DateTime {
  int year = 1;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int microsecond = 0;
  // Minutes east of UTC; nullopt when unknown ("-0000") or local.
  std::optional<int> utc_offset_minutes;

  bool operator==(const DateTime&) const = default;
};

// A date text that one of the readers cannot take; what() says why.
class DateParseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// True when year, month and day name a day of the proleptic Gregorian
// calendar between the years 1 and 9999.
bool is_real_date(int year, int month, int day);

// "2024-01-15 10:30:45", then ".ffffff" when there are microseconds and
// "+08:00" when there is an offset.
std::string format_date_time(const DateTime& value);

// "%Y%m%d_%H%M%S" of the value's own fields: always 15 characters.
std::string format_stamp(const DateTime& value);

// The local clock now, without offset. Throws std::system_error when the
// host cannot tell the local time.
DateTime current_local_date_time();

}  // namespace orvane
