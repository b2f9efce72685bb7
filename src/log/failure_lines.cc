#include "log/failure_lines.h"

#include <array>

#include <spdlog/details/null_mutex.h>
#include <spdlog/sinks/base_sink.h>

#include "log/visible_text.h"

namespace orvane {
namespace {

// The run logs from one thread only, so the sink takes no lock.
class FailureLineSink final : public spdlog::sinks::base_sink<spdlog::details::null_mutex> {
 public:
  std::vector<std::string> lines;

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    if (lines.size() >= kKeptFailureLines) return;
    const std::string_view message(msg.payload.data(), msg.payload.size());
    if (is_failure_line(message)) lines.push_back(visible_text(message, kMaxFailureLineBytes));
  }
  void flush_() override {}
};

const std::shared_ptr<FailureLineSink>& the_sink() {
  static const std::shared_ptr<FailureLineSink> sink = std::make_shared<FailureLineSink>();
  return sink;
}

}  // namespace

bool is_failure_line(std::string_view message) {
  // The date reader tries one way after another; a way that fails is no
  // failure of the run, and a message with an odd date would otherwise fill
  // every kept line before the real trouble is logged.
  for (std::string_view attempt : {"RFC 5322解析器解析失败: ", "格式 '"}) {
    if (message.starts_with(attempt)) return false;
  }
  // Only the program's own words before ": " count: what follows may quote
  // a message (a subject, a sender, an attachment name), whose words prove
  // nothing about the run ("付款失败通知" is a subject, not a failure).
  const std::string_view own_words = message.substr(0, message.find(": "));
  static constexpr std::array<std::string_view, 7> kWords = {"失败", "错误", "出错", "无法", "警告", "回退", "紧急"};
  for (std::string_view word : kWords) {
    if (own_words.find(word) != std::string_view::npos) return true;
  }
  return false;
}

std::vector<std::string> first_failure_lines() { return the_sink()->lines; }

void clear_failure_lines() { the_sink()->lines.clear(); }

std::shared_ptr<spdlog::sinks::sink> failure_line_sink() { return the_sink(); }

}  // namespace orvane
