#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "config/settings.h"

namespace orvane {

// The `content_mapping` directory, exactly as configured, of the first entry
// whose mailbox domain or folder name occurs in the body text; nullopt when
// none does. Logs its steps; never fails.
std::optional<std::string> get_attachment_directory(std::string_view content, const Settings& settings);

}  // namespace orvane
