#include "storage/file_size.h"

#include <array>
#include <string_view>

#include <fmt/format.h>

namespace orvane {

std::string format_file_size(std::uint64_t size) {
  if (size == 0) return "0 B";
  static constexpr std::array<std::string_view, 5> units = {"B", "KB", "MB", "GB", "TB"};
  double value = static_cast<double>(size);
  std::size_t unit = 0;
  while (value >= 1024 && unit + 1 < units.size()) {
    value /= 1024;
    ++unit;
  }
  // fmt rounds the exact binary value, so a true tie such as 1.125 goes to
  // the even digit.
  return fmt::format("{:.2f} {}", value, units[unit]);
}

}  // namespace orvane
