#include "storage/safe_filename.h"

#include <algorithm>

#include "text/utf8.h"

namespace orvane {
namespace {

constexpr std::size_t MAX_NAME_LENGTH = 200;
constexpr std::string_view FORBIDDEN = "<>:\"/\\|?*";

std::string_view first_code_points(std::string_view text, std::size_t count) {
  return text.substr(0, byte_length_of_prefix(text, count));
}

}  // namespace

std::pair<std::string_view, std::string_view> split_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || name.substr(0, dot).find_first_not_of('.') == std::string_view::npos) {
    return {name, {}};
  }
  return {name.substr(0, dot), name.substr(dot)};
}

std::string safe_filename(std::string_view name) {
  // The forbidden characters are ASCII, and UTF-8 never uses ASCII bytes
  // inside a longer sequence, so bytes can be replaced one for one.
  std::string safe(name);
  for (char& c : safe) {
    if (FORBIDDEN.find(c) != std::string_view::npos) c = '_';
  }
  if (code_point_count(safe) <= MAX_NAME_LENGTH) return safe;

  const auto [stem, extension] = split_extension(safe);
  const std::size_t extension_length = code_point_count(extension);
  const std::size_t stem_length = code_point_count(stem);
  const std::size_t kept = extension_length <= MAX_NAME_LENGTH
                               ? MAX_NAME_LENGTH - extension_length
                               : stem_length - std::min(stem_length, extension_length - MAX_NAME_LENGTH);
  return std::string(first_code_points(stem, kept)).append(extension);
}

}  // namespace orvane
