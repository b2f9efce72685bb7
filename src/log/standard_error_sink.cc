/*
 * Formats each record with the sink's own formatter and passes the finished bytes to
 * write_standard_error in one call.
 */
#include "log/standard_error_sink.h"

#include <string_view>

#include "platform/process.h"

namespace orvane {

void StandardErrorSink::sink_it_(const spdlog::details::log_msg& msg) {
  spdlog::memory_buf_t formatted;
  formatter_->format(msg, formatted);
  write_standard_error(std::string_view(formatted.data(), formatted.size()));
}

}  // namespace orvane
