#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// How many failure records are kept, and the bytes kept of each (a longer
// one is cut there and ends with a note of its length).
inline constexpr std::size_t kKeptFailureLines = 6;
inline constexpr std::size_t kMaxFailureLineBytes = 400;

// Keeps `record`, a failure record as the log shows it (see log_failure in
// log/run_log.h), cut to kMaxFailureLineBytes, while fewer than
// kKeptFailureLines are kept; later ones are dropped.
void keep_failure_line(std::string_view record);

// The first failure records of the run, as the log shows them (mail text in
// them already escaped): what a summary written elsewhere (the Windows Event
// Log) quotes without reading orvane.log back.
std::vector<std::string> first_failure_lines();

// Forgets the kept records; for a process that logs more than one pass.
void clear_failure_lines();

}  // namespace orvane
