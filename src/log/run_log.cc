#include "log/run_log.h"

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include "constants/build_constants.h"
#include "log/failure_lines.h"
#include "log/standard_error_sink.h"
#include "log/visible_text.h"
#include "platform/path.h"
#include "platform/process.h"

namespace orvane {
namespace {

constexpr const char* kLoggerName = "orvane";
constexpr const char* kPattern = "[%Y-%m-%d %H:%M:%S] [INFO] [%s:%#] %v";

void report_sink_failure(const std::string& what) {
  try {
    write_standard_error("日志写入失败: " + what + std::string(kTextLineEnd));
  } catch (const std::exception&) {
    // Standard error itself is what failed: nowhere left to say so.
  }
}

// Every record passes through this one statement, so the {source}:{line}
// field is the same on every line of the log.
void emit(spdlog::logger& logger, std::string_view text) {
  logger.log(spdlog::source_loc{__FILE__, __LINE__, ""}, spdlog::level::info,
             spdlog::string_view_t(text.data(), text.size()));
}

enum class RecordKind { progress, failure };

void write_record(std::string_view text, RecordKind kind) {
  static const std::shared_ptr<spdlog::logger> logger = setup_logging();
  // Subjects, names and server replies end up in records; escaped, none of
  // them can start a line that looks like a record or steer a terminal.
  // Cut at 16 KiB: a record quotes a subject, a name or a reply, and one of
  // 25 MB would otherwise make a log line of 100 MB.
  constexpr std::size_t kMaxRecordBytes = 16 * 1024;
  const std::string shown = visible_text(text, kMaxRecordBytes);
  emit(*logger, shown);
  if (kind == RecordKind::failure) keep_failure_line(shown);
}

std::optional<std::string>& log_file_path() {
  static std::optional<std::string> path{std::string(LOG_FILE)};
  return path;
}

}  // namespace

std::optional<std::string> run_log_file() {
  const std::optional<std::string>& path = log_file_path();
  if (!path) return std::nullopt;
  try {
    return path_to_utf8(std::filesystem::absolute(path_from_utf8(*path)));
  } catch (const std::exception&) {
    return path;
  }
}

void set_log_file(std::optional<std::string> path) {
  if (const auto logger = spdlog::get(kLoggerName); logger && !logger->sinks().empty()) {
    throw std::logic_error("the run log is already open");
  }
  log_file_path() = std::move(path);
}

std::shared_ptr<spdlog::logger> setup_logging() {
  auto logger = spdlog::get(kLoggerName);
  if (!logger) {
    logger = std::make_shared<spdlog::logger>(kLoggerName);
    spdlog::register_logger(logger);
  }
  logger->set_level(spdlog::level::info);
  if (!logger->sinks().empty()) return logger;

  // Both sinks are made before either is attached: when the log file cannot
  // be opened the logger stays without sinks and nothing is written anywhere.
  std::vector<spdlog::sink_ptr> sinks{std::make_shared<StandardErrorSink>()};
  // spdlog opens the file by a narrow name; on Windows that is the active
  // code page, which the application manifest sets to UTF-8.
  if (const std::optional<std::string>& path = log_file_path()) {
    sinks.push_back(std::make_shared<spdlog::sinks::basic_file_sink_st>(*path, /*truncate=*/false));
  }
  for (const spdlog::sink_ptr& sink : sinks) {
    sink->set_level(spdlog::level::info);
    sink->set_pattern(kPattern);
    logger->sinks().push_back(sink);
  }
  logger->flush_on(spdlog::level::info);
  logger->set_error_handler(report_sink_failure);
  return logger;
}

void log_message(std::string_view text) { write_record(text, RecordKind::progress); }

void log_failure(std::string_view text) { write_record(text, RecordKind::failure); }

}  // namespace orvane
