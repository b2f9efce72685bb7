/*
 * Pins the text for byte counts from zero to the largest 64-bit value, mostly at the limits
 * between units.
 */
#include "storage/file_size.h"

#include <cstdint>

#include <gtest/gtest.h>

namespace orvane {
namespace {

// The unit comes from the unrounded count: 1048575 bytes are just under 1024 KB, so they stay in
// KB and print as 1024.00.
TEST(FormatFileSize, PicksUnitBeforeRounding) {
  struct Case {
    std::uint64_t bytes;
    const char* expected;
  };
  const Case cases[] = {
      {0, "0 B"},
      {1, "1.00 B"},
      {1023, "1023.00 B"},
      {1024, "1.00 KB"},
      {1152, "1.12 KB"},  // exactly 1.125: a tie goes to the even digit
      {1164, "1.14 KB"},  // 1.13671875
      {1536, "1.50 KB"},
      {1048575, "1024.00 KB"},
      {1048576, "1.00 MB"},
      {1073741824, "1.00 GB"},
      {1099511627776, "1.00 TB"},
      {1125899906842624, "1024.00 TB"},  // nothing above TB
      {UINT64_MAX, "16777216.00 TB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(format_file_size(c.bytes), c.expected);
  }
}

}  // namespace
}  // namespace orvane
