#include "platform/file_names.h"

#include <unistd.h>

namespace orvane {

std::size_t file_name_limit(const std::filesystem::path& directory) {
  const long limit = ::pathconf(directory.c_str(), _PC_NAME_MAX);
  return limit > 0 ? static_cast<std::size_t>(limit) : 255;
}

std::size_t file_name_units(std::string_view name) { return name.size(); }

bool same_file_name(std::string_view a, std::string_view b) { return a == b; }

}  // namespace orvane
