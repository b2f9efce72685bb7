/*
 * Joins names to the executable's folder as UTF-8 text; an empty folder text gets no separator, so
 * the name then comes back unchanged instead of turning into a root path.
 */
#include "config/resource_path.h"

#include <filesystem>

#include "constants/build_constants.h"
#include "platform/path.h"
#include "platform/process.h"

namespace orvane {

std::string get_resource_path(std::string_view relative) {
  std::string dir = path_to_utf8(executable_dir());
  if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') {
    dir += static_cast<char>(std::filesystem::path::preferred_separator);
  }
  return dir + std::string(relative);
}

std::string get_config_path() { return get_resource_path(CONFIG_FILE); }

}  // namespace orvane
