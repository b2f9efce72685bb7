#pragma once

#include <filesystem>

namespace orvane {

// The folder that holds the running executable, symbolic links resolved.
// Throws std::system_error when the host cannot tell.
std::filesystem::path executable_dir();

}  // namespace orvane
