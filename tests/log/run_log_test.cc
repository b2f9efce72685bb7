#include "log/run_log.h"

#include <gtest/gtest.h>

#include "support/log_capture.h"

namespace orvane {
namespace {

TEST(LogMessage, KeepsTextVerbatim) {
  testing::LogCapture capture;
  log_message("100% {x} {}");
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_EQ(capture.lines()[0], "100% {x} {}");
}

}  // namespace
}  // namespace orvane
