#pragma once

#include <spdlog/details/null_mutex.h>
#include <spdlog/sinks/base_sink.h>

namespace orvane {

// The run log's standard-error sink. spdlog's own stderr sink writes the
// record's bytes as they are, which a Windows console shows in its own code
// page; this one hands each formatted record to write_standard_error, which
// writes UTF-16 to a console and UTF-8 bytes anywhere else. A failed write
// throws, so that the logger's error handler can report it. The run logs from
// one thread only, so the sink takes no lock.
class StandardErrorSink : public spdlog::sinks::base_sink<spdlog::details::null_mutex> {
 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override {}
};

}  // namespace orvane
