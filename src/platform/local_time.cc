/*
 * Converts between instants and calendar text, and reads the local clock. Everything local goes
 * through local_calendar_time, which is the one step that differs by host and may throw. The UTC
 * offset is worked out by treating local fields as UTC and subtracting the instant, and parsing
 * undoes that by subtracting the written offset.
 */
#include "platform/local_time.h"

#include <charconv>
#include <cstdlib>

#include <fmt/format.h>

namespace orvane {
namespace {

using namespace std::chrono;

// The calendar fields of `tm` as if they were UTC, counted as seconds.
sys_seconds fields_as_utc(const std::tm& tm) {
  // std::tm counts years from 1900 and months from 0, so 126 and 11 mean December 2026.
  const year_month_day date{year{tm.tm_year + 1900}, month{static_cast<unsigned>(tm.tm_mon + 1)},
                            day{static_cast<unsigned>(tm.tm_mday)}};
  return sys_days{date} + hours{tm.tm_hour} + minutes{tm.tm_min} + seconds{tm.tm_sec};
}

// Reads exactly `width` digits at `at`.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t width) {
  // Checked before any character is read. Signs and spaces are refused too, so a result is never
  // negative.
  if (at + width > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = at; i < at + width; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

LocalClockReading local_time_now() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  // One clock reading feeds both parts, so they belong to the same instant: 1.25 s gives second 1
  // and 250000 microseconds. Rounding down keeps the remainder from going negative.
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

// For 01:15 UTC shown locally as 09:15, the difference is 480 minutes, written "+08:00".
std::string iso_8601_local(sys_seconds time) {
  const std::tm local = local_calendar_time(static_cast<std::time_t>(time.time_since_epoch().count()));
  // Windows' C library has no tm_gmtoff: the offset is what the local fields
  // differ from the instant by.
  const auto offset = duration_cast<minutes>(fields_as_utc(local) - time).count();
  // The sign is printed apart, so the division needs a positive value: -210 becomes 210, then 3
  // and 30, giving "-03:30".
  const long shown = std::labs(static_cast<long>(offset));
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}{:02}:{:02}", local.tm_year + 1900, local.tm_mon + 1,
                     local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, offset < 0 ? '-' : '+', shown / 60,
                     shown % 60);
}

std::optional<sys_seconds> parse_iso_8601(std::string_view text) {
  // "YYYY-MM-DDTHH:MM:SS" then "Z" or "+HH:MM" / "-HH:MM".
  if (text.size() < 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':') {
    return std::nullopt;
  }
  const auto y = digits(text, 0, 4), mo = digits(text, 5, 2), d = digits(text, 8, 2), h = digits(text, 11, 2),
             mi = digits(text, 14, 2), s = digits(text, 17, 2);
  // Second 60 is refused, so a leap second does not parse.
  if (!y || !mo || !d || !h || !mi || !s || *h > 23 || *mi > 59 || *s > 59) return std::nullopt;
  const year_month_day date{year{*y}, month{static_cast<unsigned>(*mo)}, day{static_cast<unsigned>(*d)}};
  // Catches days the month lacks, such as 30 February.
  if (!date.ok()) return std::nullopt;
  minutes offset{0};
  const std::string_view zone = text.substr(19);
  if (zone != "Z") {
    // Fractions of a second end up in `zone` and fail here, as does "+0800" without its colon.
    if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':') return std::nullopt;
    const auto oh = digits(zone, 1, 2), om = digits(zone, 4, 2);
    if (!oh || !om || *oh > 23 || *om > 59) return std::nullopt;
    offset = minutes{*oh * 60 + *om};
    if (zone[0] == '-') offset = -offset;
  }
  // Local time is ahead of UTC by the offset: 09:15 at +08:00 becomes 01:15 UTC.
  return sys_days{date} + hours{*h} + minutes{*mi} + seconds{*s} - offset;
}

std::string local_minute_text(sys_seconds time) {
  const std::tm local = local_calendar_time(static_cast<std::time_t>(time.time_since_epoch().count()));
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                     local.tm_hour, local.tm_min);
}

}  // namespace orvane
