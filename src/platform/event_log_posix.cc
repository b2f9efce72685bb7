#include "platform/event_log.h"

namespace orvane {

// The run log is the only record on a POSIX host.
void write_event_log_entry(EventLevel, std::uint32_t, std::string_view) {}

bool event_log_available() { return false; }

void register_event_source(const std::filesystem::path&) {
  throw std::runtime_error("此系统没有 Windows 事件日志，无需注册事件源；运行日志 orvane.log 即为记录");
}

}  // namespace orvane
