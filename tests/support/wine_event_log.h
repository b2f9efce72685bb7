#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::test_support {

// Under Wine the Event Log calls are stubs that print each entry on Wine's
// debug channels: the type and id on the advapi channel, the text on the
// eventlog channel (err for an error entry, warn for a warning). A program
// run with this in its environment shows its entries on standard error.
inline constexpr std::string_view kWineEventChannels = "WINEDEBUG=-all,fixme+advapi,warn+eventlog,err+eventlog";

struct SeenEntry {
  std::string level;  // "err" or "warn"
  std::uint32_t id = 0;
  std::string text;  // as far as Wine prints it (about 300 characters)
};

// The entries a program wrote, read from its standard error under Wine.
std::vector<SeenEntry> wine_event_entries(const std::string& standard_error);

}  // namespace orvane::test_support
