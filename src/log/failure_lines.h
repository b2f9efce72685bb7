#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Kept out of this header: spdlog's headers are slow to compile where it is
// header-only (the Windows cross build).
namespace spdlog::sinks {
class sink;
}

namespace orvane {

// Whether a record of the run log tells of a failure, a refusal or a
// fallback. Every record is written at one level, so its wording is what
// tells: each such text of this program says 失败, 错误, 出错, 无法, 警告,
// 回退 or 紧急 before any ": " that introduces quoted details. The date
// reader's attempts that give way to the next one do not count.
bool is_failure_line(std::string_view message);

// How many failure records are kept, and the bytes kept of each (a longer
// one is cut there and ends with a note of its length).
inline constexpr std::size_t kKeptFailureLines = 6;
inline constexpr std::size_t kMaxFailureLineBytes = 400;

// The first failure records of the run, as the log shows them (mail text in
// them already escaped), each cut to kMaxFailureLineBytes: what a summary
// written elsewhere (the Windows Event Log) quotes without reading orvane.log
// back.
std::vector<std::string> first_failure_lines();

// Forgets the kept records; for a process that logs more than one pass.
void clear_failure_lines();

// The run logger's sink that keeps them; only the run log attaches it.
std::shared_ptr<spdlog::sinks::sink> failure_line_sink();

}  // namespace orvane
