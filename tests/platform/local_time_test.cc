#include "platform/local_time.h"

#include <ctime>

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
