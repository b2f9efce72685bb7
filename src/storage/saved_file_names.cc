#include "storage/saved_file_names.h"

#include <stdexcept>

#include <fmt/format.h>

#include "platform/file_names.h"
#include "storage/safe_filename.h"

namespace orvane {

std::string SavedFileNames::choose(std::string_view stamp, std::string_view name,
                                   const std::filesystem::path& directory, const Usable& usable) const {
  const auto [stem, extension] = split_short_extension(name);
  const std::string prefix = std::string(stamp) + "_";
  int& last_number = last_number_.try_emplace(directory.string() + '\0' + std::string(name), 1).first->second;
  for (int number = last_number;; ++number) {
    const std::string tail = number == 1 ? std::string(extension) : fmt::format(" ({}){}", number, extension);
    std::string candidate = fit_file_name(prefix, stem, tail, directory);
    if (!candidate.ends_with(tail)) {
      // The limit cut into the number: every further number would give
      // the same name again.
      throw std::runtime_error(fmt::format("文件名长度上限太小，无法为附件编号: {}", candidate));
    }
    // Windows drops dots and spaces at the end of a name; a cut stem may
    // leave some.
    candidate.resize(candidate.find_last_not_of(". ") + 1);
    last_number = number;
    if (!written_.contains(file_name_key(candidate)) && (!usable || usable(candidate))) return candidate;
  }
}

void SavedFileNames::record_written(std::string_view file_name) { written_.insert(file_name_key(file_name)); }

}  // namespace orvane
