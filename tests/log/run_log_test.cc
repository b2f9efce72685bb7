#include "log/run_log.h"

#include <regex>

#include <gtest/gtest.h>

#include "platform/line_end.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

// The test process works in a fresh folder, so orvane.log here holds only
// this test's records. Lines end as text lines do on the host: CR LF on
// Windows, also inside a message of several lines.
TEST(LogMessage, WritesRecordsToTheLogFileVerbatim) {
  log_message("100% {x} {} {:>10}");
  log_message("第一行\n  第二行");
  const std::string text = testing::read_file("orvane.log");
  const std::string prefix = R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\] \[INFO\] \[run_log\.cc:(\d+)\] )";
  const std::string eol(TEXT_LINE_END);
  const std::regex layout(prefix + R"(100% \{x\} \{\} \{:>10\})" + eol + prefix + "第一行" + eol + "  第二行" + eol);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(text, m, layout)) << text;
  EXPECT_EQ(m[1], m[2]);
}

TEST(LogMessage, CaptureSeesEachRecordOnce) {
  testing::LogCapture capture;
  log_message("a");
  log_message("b\nc");
  EXPECT_EQ(capture.lines(), (std::vector<std::string>{"a", "b\nc"}));
}

}  // namespace
}  // namespace orvane
