// Standard error that is not a console (a file, a pipe to a scheduler's log)
// gets UTF-8 bytes as they are. The console side, UTF-16 through
// WriteConsoleW, needs a real console: tests/windows/program_test.sh runs
// the program under one.
#include "platform/process.h"

#include <string>

#include <gtest/gtest.h>
#include <windows.h>

#include "log/run_log.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

// Points standard error at a file while it lives.
class RedirectedStandardError {
 public:
  explicit RedirectedStandardError(const std::filesystem::path& path)
      : previous_(GetStdHandle(STD_ERROR_HANDLE)),
        file_(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                          nullptr)) {
    if (file_ == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create " + path.string());
    SetStdHandle(STD_ERROR_HANDLE, file_);
  }
  ~RedirectedStandardError() {
    SetStdHandle(STD_ERROR_HANDLE, previous_);
    CloseHandle(file_);
  }
  RedirectedStandardError(const RedirectedStandardError&) = delete;
  RedirectedStandardError& operator=(const RedirectedStandardError&) = delete;

 private:
  HANDLE previous_;
  HANDLE file_;
};

TEST(WriteStandardError, FileGetsTheUtf8Bytes) {
  test_support::TempDir dir;
  {
    RedirectedStandardError redirected(dir / "stderr.txt");
    write_standard_error("发票 2024\r\n");
    write_standard_error(std::string(20000, 'x'));
  }
  EXPECT_EQ(test_support::read_file(dir / "stderr.txt"), "发票 2024\r\n" + std::string(20000, 'x'));
}

TEST(WriteStandardError, NoStandardErrorWritesNothing) {
  const HANDLE previous = GetStdHandle(STD_ERROR_HANDLE);
  SetStdHandle(STD_ERROR_HANDLE, nullptr);
  EXPECT_NO_THROW(write_standard_error("发票\r\n"));
  SetStdHandle(STD_ERROR_HANDLE, previous);
}

TEST(LogMessage, StandardErrorRecordsAreOneUtf8LineWithCrLf) {
  test_support::TempDir dir;
  {
    RedirectedStandardError redirected(dir / "stderr.txt");
    log_message("收到发票\n第二行");
  }
  const std::string text = test_support::read_file(dir / "stderr.txt");
  EXPECT_TRUE(text.ends_with("] 收到发票\\n第二行\r\n")) << text;
}

}  // namespace
}  // namespace orvane
