/*
 * Calendar check, text forms and local clock for DateTime, whose fields are printed as they stand,
 * with no conversion between zones.
 */
#include "message/date/date_time.h"

#include <cstdlib>

#include <fmt/format.h>

#include "platform/local_time.h"

namespace orvane {

bool is_real_date(int year, int month, int day) {
  // The month must be checked before it indexes the table below.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // 2024 and 2000 are leap years, 1900 is not: it divides by 100 but not by 400.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

std::string format_date_time(const DateTime& value) {
  std::string text = fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", value.year, value.month, value.day, value.hour,
                                 value.minute, value.second);
  if (value.microsecond != 0) text += fmt::format(".{:06}", value.microsecond);
  if (value.utc_offset_minutes) {
    const int offset = *value.utc_offset_minutes;
    // The sign is written apart from the absolute value, because dividing -30 by 60 gives 0 and
    // would lose it: -30 becomes "-00:30" and -330 becomes "-05:30".
    text += fmt::format("{}{:02}:{:02}", offset < 0 ? '-' : '+', std::abs(offset) / 60, std::abs(offset) % 60);
  }
  return text;
}

std::string format_stamp(const DateTime& value) {
  // Years below 1000 are zero-padded so that every stamp has one length.
  return fmt::format("{:04}{:02}{:02}_{:02}{:02}{:02}", value.year, value.month, value.day, value.hour, value.minute,
                     value.second);
}

DateTime current_local_date_time() {
  const LocalClockReading now = local_time_now();
  // The order must follow the declaration of DateTime, since the values are matched by position.
  return {now.year, now.month, now.day, now.hour, now.minute, now.second, now.microsecond, std::nullopt};
}

}  // namespace orvane
