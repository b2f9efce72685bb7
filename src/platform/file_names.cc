/*
 * Joins three parts into a file name and, when that exceeds the folder's limit, tries ever shorter
 * starts of one part until the whole fits. Lengths are compared in the host's units, while cuts
 * are byte offsets.
 */
#include "platform/file_names.h"

#include <vector>

#include "text/utf8.h"

namespace orvane {
namespace {

// The longest start of `text`, cut between code points, for which
// `fits(start)` holds; "" when none does.
template <typename Fits>
std::string_view longest_fitting_start(std::string_view text, const Fits& fits) {
  // Byte offsets just past each code point; a one-byte and then a two-byte character give 1 and 3.
  std::vector<std::size_t> ends;
  for (std::size_t pos = 0; pos < text.size();) {
    next_code_point(text, pos);
    ends.push_back(pos);
  }
  for (auto end = ends.rbegin(); end != ends.rend(); ++end) {
    if (fits(text.substr(0, *end))) return text.substr(0, *end);
  }
  return {};
}

}  // namespace

std::string fit_file_name(std::string_view prefix, std::string_view stem, std::string_view tail,
                          const std::filesystem::path& directory) {
  std::string name = std::string(prefix).append(stem).append(tail);
  const std::size_t limit = file_name_limit(directory);
  if (file_name_units(name) <= limit) return name;
  const std::size_t fixed = file_name_units(prefix);
  const std::size_t tail_units = file_name_units(tail);
  // With limit 255, a prefix of 10 and a tail of 5, the stem may keep 240 units.
  if (fixed + tail_units <= limit) {
    const std::string_view kept =
        longest_fitting_start(stem, [&](std::string_view s) { return fixed + file_name_units(s) + tail_units <= limit; });
    return std::string(prefix).append(kept).append(tail);
  }
  const std::string_view kept = longest_fitting_start(tail, [&](std::string_view s) { return fixed + file_name_units(s) <= limit; });
  return std::string(prefix).append(kept);
}

}  // namespace orvane
