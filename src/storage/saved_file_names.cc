#include "storage/saved_file_names.h"

#include <algorithm>

#include <fmt/format.h>

#include "platform/file_names.h"
#include "storage/safe_filename.h"

namespace orvane {

std::string SavedFileNames::choose(std::string_view stamp, std::string_view name,
                                   const std::filesystem::path& directory) const {
  const auto [stem, extension] = split_extension(name);
  const std::string prefix = std::string(stamp) + "_";
  std::string candidate;
  int& last_number = last_number_.try_emplace(directory.string() + '\0' + std::string(name), 1).first->second;
  // A bound, so that a file system whose limit leaves no room for the
  // number cannot keep this loop going.
  for (int number = last_number; number <= 10000; ++number) {
    const std::string tail = number == 1 ? std::string(extension) : fmt::format(" ({}){}", number, extension);
    candidate = fit_file_name(prefix, stem, tail, directory);
    last_number = number;
    const auto taken = [&](const std::string& written) { return same_file_name(written, candidate); };
    if (std::none_of(written_.begin(), written_.end(), taken)) break;
  }
  return candidate;
}

void SavedFileNames::record_written(std::string file_name) { written_.push_back(std::move(file_name)); }

}  // namespace orvane
