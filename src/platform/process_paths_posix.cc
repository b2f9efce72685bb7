/*
 * Finds the program's folder through /proc/self/exe, the Linux link to the running executable.
 */
#include "platform/process_paths.h"

namespace orvane {

std::filesystem::path executable_dir() { return std::filesystem::read_symlink("/proc/self/exe").parent_path(); }

}  // namespace orvane
