#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace spdlog {
class logger;
}

namespace orvane {

// Writes one INFO record "[time] [INFO] [source:line] text" to standard error
// and then to orvane.log in the working directory, flushed before it returns.
// The text is never read as a format; its control characters are shown as
// escapes (visible_text), so that every record is exactly one line. The first call
// creates the run logger and lets the failure through when orvane.log cannot
// be opened; once the logger exists it never fails: a sink that cannot write
// loses that record and says so on standard error.
void log_message(std::string_view text);

// log_message for a record that tells of a failure, a refusal or a fallback
// met where it is written: the same line in the log, and one of the records
// that the run's summary quotes (first_failure_lines). Which kind a record is
// follows from the call, never from its words: a quoted subject or file name
// may say anything.
void log_failure(std::string_view text);

// Chooses the log file before the first record: `path` (UTF-8, appended
// to), or nullopt for standard error alone. Without a call it is orvane.log
// in the working directory. Throws std::logic_error once the logger exists,
// since its records have already gone to the other place.
void set_log_file(std::optional<std::string> path);

// The log file this run writes (or would write), as an absolute UTF-8 path;
// nullopt when the log goes to standard error alone.
std::optional<std::string> run_log_file();

// Returns the logger named "orvane", attaching its two sinks only on the
// first call. Only log_message and log_failure call it.
std::shared_ptr<spdlog::logger> setup_logging();

}  // namespace orvane
