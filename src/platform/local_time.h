#pragma once

#include <ctime>

namespace orvane {

// A reading of the local wall clock, broken down as the host's time zone
// shows it.
struct LocalClockReading {
  int year = 0;
  int month = 0;   // 1 to 12
  int day = 0;     // 1 to 31
  int hour = 0;    // 0 to 23
  int minute = 0;  // 0 to 59
  int second = 0;  // 0 to 60 (a leap second, where the host knows them)
  int microsecond = 0;
};

// The local time now, to the microsecond. Throws std::system_error when the
// host cannot convert the clock to local time.
LocalClockReading local_time_now();

// The calendar fields of `time` in the host's time zone (localtime_r or
// localtime_s). Throws std::system_error when the host cannot convert it.
std::tm local_calendar_time(std::time_t time);

}  // namespace orvane
