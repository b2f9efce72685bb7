#include "log/run_log.h"

#include <filesystem>
#include <regex>
#include <stdexcept>

#include <gtest/gtest.h>

#include "platform/process.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

// The test process works in a fresh folder, so orvane.log here holds only
// this test's records. Lines end as text lines do on the host: CR LF on
// Windows. A record is always one line: a line feed in its text (from a
// subject, say) is shown as an escape and cannot begin a forged record.
TEST(LogMessage, WritesEachRecordAsOneLineAndNoFormat) {
  log_message("100% {x} {} {:>10}");
  log_message("第一行\n[2024-01-15 10:31:00] [INFO] [run_log.cc:1] 第二行");
  const std::string text = test_support::read_file("orvane.log");
  const std::string prefix = R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\] \[INFO\] \[run_log\.cc:(\d+)\] )";
  const std::string eol(kTextLineEnd);
  const std::regex layout(prefix + R"(100% \{x\} \{\} \{:>10\})" + eol + prefix +
                          R"(第一行\\n\[2024-01-15 10:31:00\] \[INFO\] \[run_log\.cc:1\] 第二行)" + eol);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(text, m, layout)) << text;
  EXPECT_EQ(m[1], m[2]);
}

TEST(LogMessage, CaptureSeesEachRecordOnce) {
  test_support::LogCapture capture;
  log_message("a");
  log_message("b\x1B[2Jc");
  EXPECT_EQ(capture.lines(), (std::vector<std::string>{"a", "b\\x1B[2Jc"}));
}

// Each test runs in a process of its own, so the logger does not exist yet.
TEST(SetLogFile, ChoosesTheFileBeforeTheFirstRecord) {
  set_log_file("other.log");
  log_message("elsewhere");
  EXPECT_NE(test_support::read_file("other.log").find("elsewhere"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists("orvane.log"));
  EXPECT_THROW(set_log_file(std::nullopt), std::logic_error);
}

TEST(SetLogFile, NoFileWritesToStandardErrorAlone) {
  set_log_file(std::nullopt);
  ::testing::internal::CaptureStderr();
  log_message("only here");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("only here"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_empty(std::filesystem::current_path()));
}

}  // namespace
}  // namespace orvane
