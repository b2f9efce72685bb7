#include "support/log_capture.h"

#include <algorithm>

#include <mutex>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include "log/run_log.h"
#include "platform/process.h"

namespace orvane::test_support {
namespace {

class CaptureSink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  CaptureSink(std::ostream& out, std::function<void(const std::string&)> on_record)
      : out_(out), on_record_(std::move(on_record)) {}

 protected:
  void sink_it_(const spdlog::details::log_msg& record) override {
    spdlog::memory_buf_t formatted;
    formatter_->format(record, formatted);
    out_.write(formatted.data(), static_cast<std::streamsize>(formatted.size()));
    if (on_record_) on_record_(std::string(record.payload.data(), record.payload.size()));
  }
  void flush_() override { out_.flush(); }

 private:
  std::ostream& out_;
  std::function<void(const std::string&)> on_record_;
};

}  // namespace

LogCapture::LogCapture(std::function<void(const std::string& message)> on_record)
    : sink_(std::make_shared<CaptureSink>(stream_, std::move(on_record))) {
  // A record separator that no message holds, so multi-line messages stay one
  // entry.
  sink_->set_pattern("%v\x1E");
  setup_logging()->sinks().push_back(sink_);
}

LogCapture::~LogCapture() {
  auto& sinks = setup_logging()->sinks();
  sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
}

std::vector<std::string> LogCapture::lines() const {
  std::vector<std::string> out;
  const std::string text = stream_.str();
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\x1E', start)) != std::string::npos; start = end + 1) {
    std::size_t line_start = start;
    // The previous record's line end: "\n", or "\r\n" on Windows.
    if (text.compare(line_start, 2, "\r\n") == 0) line_start += 2;
    if (text.compare(line_start, 1, "\n") == 0) ++line_start;
    // A message of several lines reaches the sinks with the host's line ends;
    // give it back as it was logged.
    std::string message = text.substr(line_start, end - line_start);
    if (kTextLineEnd != "\n") {
      for (std::size_t cr = 0; (cr = message.find(kTextLineEnd, cr)) != std::string::npos;) message.erase(cr, 1);
    }
    out.push_back(std::move(message));
  }
  return out;
}

}  // namespace orvane::test_support
