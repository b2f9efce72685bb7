#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace orvane {

// Paths are made from and shown as UTF-8 on every host: constructing a
// std::filesystem::path from std::string would read the ANSI code page on
// Windows.
inline std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string path_to_utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace orvane
