#pragma once

#include <string>
#include <string_view>

namespace orvane {

// The executable's folder joined with `relative`, one separator between
// them unless the folder already ends with "\" or "/". Independent of the
// working directory. Throws std::system_error when the host cannot tell
// where the executable lies.
std::string get_resource_path(std::string_view relative);

// Full path of email_config.json beside the executable.
std::string get_config_path();

}  // namespace orvane
