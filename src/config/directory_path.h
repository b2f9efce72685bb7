#pragma once

#include <string>
#include <string_view>

namespace orvane {

// Brings a configured directory to one form: a network path starts with
// exactly two backslashes, separators are single backslashes, "." and empty
// components are gone and ".." is resolved, all by Windows rules on every
// host. "" stays "".
std::string normalize_directory_path(std::string_view directory);

}  // namespace orvane
