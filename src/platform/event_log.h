#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string_view>

// The Windows Event Log, where administrators and their monitoring look for
// what needs a person. POSIX hosts have none: there writing does nothing and
// registering fails.
namespace orvane {

// The source name under which entries are written and registered.
inline constexpr std::string_view kEventSourceName = "orvane";

enum class EventLevel { error, warning };

// Writes one entry to the Application log under the source "orvane", with
// `text` (UTF-8) as its only insertion string. A source that was never
// registered still gets its entries; Event Viewer then shows the text
// without its message. Throws std::system_error when the entry cannot be
// written (no rights, no event log service). Does nothing on POSIX.
void write_event_log_entry(EventLevel level, std::uint32_t event_id, std::string_view text);

// The source could not be registered because the account lacks the rights
// (not an administrator, or not elevated).
class EventSourceAccessDenied : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Whether this host has an Event Log at all.
bool event_log_available();

// Registers the source "orvane" in the Application log with `message_file`
// (the executable that carries the message table) as its EventMessageFile,
// replacing an earlier registration. Throws EventSourceAccessDenied without
// the rights, std::system_error for any other refusal, and
// std::runtime_error on a host without an Event Log.
void register_event_source(const std::filesystem::path& message_file);

}  // namespace orvane
