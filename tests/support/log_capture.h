#pragma once

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

// Kept out of this header, which most tests include: spdlog's headers are
// slow to compile where it is header-only (the Windows cross build).
namespace spdlog::sinks {
class sink;
}

namespace orvane::test_support {

// Collects the messages of every run-log record written while it lives, one
// entry per record, without the prefix.
class LogCapture {
 public:
  // `on_record`, when given, runs with each message as it is written, on the
  // writer's thread: a test acts at an exact line (presses Ctrl+C ...).
  explicit LogCapture(std::function<void(const std::string& message)> on_record = {});
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const;

 private:
  std::ostringstream stream_;
  std::shared_ptr<spdlog::sinks::sink> sink_;
};

}  // namespace orvane::test_support
