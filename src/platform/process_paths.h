#pragma once

#include <filesystem>

namespace orvane {

// The folder that holds the running executable: the path it was started by
// on Windows, with symbolic links resolved on POSIX.
// Throws std::system_error when the host cannot tell.
std::filesystem::path executable_dir();

}  // namespace orvane
