#include "log/failure_lines.h"

#include "log/visible_text.h"

namespace orvane {
namespace {

// The run logs from one thread only, so the list takes no lock.
std::vector<std::string>& kept_lines() {
  static std::vector<std::string> lines;
  return lines;
}

}  // namespace

void keep_failure_line(std::string_view record) {
  std::vector<std::string>& lines = kept_lines();
  if (lines.size() < kKeptFailureLines) lines.push_back(visible_text(record, kMaxFailureLineBytes));
}

std::vector<std::string> first_failure_lines() { return kept_lines(); }

void clear_failure_lines() { kept_lines().clear(); }

}  // namespace orvane
