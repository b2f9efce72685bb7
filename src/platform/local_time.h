#pragma once

#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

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

// `time` as local wall-clock time with its offset from UTC, as ISO 8601
// writes it: "2026-12-18T09:15:00+08:00". What a monitoring tool and a person
// in the office both read without knowing the server's zone. Throws
// std::system_error as local_calendar_time does.
std::string iso_8601_local(std::chrono::sys_seconds time);

// Reads what iso_8601_local writes (any offset, or "Z"); nullopt for
// anything else, also for a date that does not exist.
std::optional<std::chrono::sys_seconds> parse_iso_8601(std::string_view text);

// `time` as a person reads the local clock in a log line: "2026-12-18 09:15".
std::string local_minute_text(std::chrono::sys_seconds time);

}  // namespace orvane
