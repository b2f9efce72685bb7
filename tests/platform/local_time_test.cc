#include "platform/local_time.h"

#include <cstdint>
#include <ctime>
#include <optional>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace orvane {
namespace {

// The reading breaks the clock down as the C library does for the host's
// time zone. Taken again when a second ticks over between the two readings.
TEST(LocalTimeNow, AgreesWithTheCLibrary) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    const std::time_t before = std::time(nullptr);
    const LocalClockReading reading = local_time_now();
    if (std::time(nullptr) != before) continue;
    const std::tm expected = *std::localtime(&before);
    EXPECT_EQ(reading.year, expected.tm_year + 1900);
    EXPECT_EQ(reading.month, expected.tm_mon + 1);
    EXPECT_EQ(reading.day, expected.tm_mday);
    EXPECT_EQ(reading.hour, expected.tm_hour);
    EXPECT_EQ(reading.minute, expected.tm_min);
    EXPECT_EQ(reading.second, expected.tm_sec);
    EXPECT_GE(reading.microsecond, 0);
    EXPECT_LT(reading.microsecond, 1000000);
    return;
  }
  FAIL() << "the clock never stood still for one reading";
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

using namespace std::chrono;

// Whatever the host's zone: the text shows the local fields and an offset
// that leads back to the same instant, across both sides of a year.
TEST(Iso8601Local, ShowsLocalFieldsWithTheOffsetBackToTheInstant) {
  for (const std::int64_t t : {0LL, 1'705'311'045LL, 1'719'792'000LL, 4'102'444'799LL}) {
    SCOPED_TRACE(t);
    const sys_seconds time{seconds(t)};
    const std::string text = iso_8601_local(time);
    const std::tm local = local_calendar_time(static_cast<std::time_t>(t));
    EXPECT_EQ(text.substr(0, 19),
              fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                          local.tm_hour, local.tm_min, local.tm_sec));
    EXPECT_EQ(parse_iso_8601(text), time) << text;
    EXPECT_EQ(local_minute_text(time), text.substr(0, 10) + " " + text.substr(11, 5));
  }
}

TEST(ParseIso8601, ReadsOffsetsAndRefusesTheRest) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> seconds;
  };
  const Case cases[] = {
      {"2024-01-15T10:30:45+08:00", 1'705'285'845},
      {"2024-01-15T02:30:45Z", 1'705'285'845},
      {"2024-01-14T21:00:45-05:30", 1'705'285'845},
      {"2024-02-29T00:00:00Z", 1'709'164'800},
      {"2023-02-29T00:00:00Z", std::nullopt},
      {"2024-01-15 10:30:45+08:00", std::nullopt},
      {"2024-01-15T24:00:00Z", std::nullopt},
      {"2024-01-15T10:30:45+0800", std::nullopt},
      {"2024-01-15T10:30:45", std::nullopt},
      {"2024-1-15T10:30:45Z", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<sys_seconds> read = parse_iso_8601(c.text);
    ASSERT_EQ(read.has_value(), c.seconds.has_value());
    if (read) {
      EXPECT_EQ(read->time_since_epoch().count(), *c.seconds);
    }
  }
}

}  // namespace
}  // namespace orvane
