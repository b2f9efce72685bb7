#include "platform/file_names.h"

#include <string>

#include <unistd.h>

namespace orvane {

std::size_t file_name_limit(const std::filesystem::path& directory) {
  // Asked for every saved file, nearly always of the folder asked last; the
  // answer belongs to the file system, which does not change under a folder
  // during a run.
  static std::string last_directory;
  static std::size_t last_limit = 0;
  if (last_limit != 0 && directory.native() == last_directory) return last_limit;
  const long limit = ::pathconf(directory.c_str(), _PC_NAME_MAX);
  if (limit <= 0) return 255;
  last_directory = directory.native();
  last_limit = static_cast<std::size_t>(limit);
  return last_limit;
}

std::size_t file_name_units(std::string_view name) { return name.size(); }

std::string file_name_key(std::string_view name) { return std::string(name); }

}  // namespace orvane
