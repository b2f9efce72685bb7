/*
 * Joins file names to Windows path texts and maps those texts onto the host's file system. Joining
 * works on the text alone; looking for a file and making a file-system path both resolve it
 * against windows_root(). SaveDirectory forwards each call to whichever path kind it holds.
 */
#include "storage/save_directory.h"

#include "constants/build_constants.h"
#include "platform/file_system.h"
#include "platform/path.h"

namespace orvane {
namespace {

bool windows_path_exists(std::string_view text) {
  const std::filesystem::path root = windows_root();
  // The volume comes first: when it cannot be reached, the path itself is not looked up.
  return windows_volume_reachable(text, root) && path_exists(windows_path_on_host(text, root));
}

}  // namespace

std::filesystem::path windows_root() { return path_from_utf8(WINDOWS_ROOT); }

LocalPath::LocalPath(std::string_view text) : text_(canonical_windows_path(text)) {}

LocalPath LocalPath::join(std::string_view name) const {
  if (text_ == ".") return LocalPath(Joined{}, std::string(name));
  // A drive root already ends in its separator: "D:\" and "a.pdf" give "D:\a.pdf", not two
  // backslashes.
  const bool at_separator = text_.back() == '\\';
  return LocalPath(Joined{}, text_ + (at_separator ? "" : "\\") + std::string(name));
}

bool LocalPath::exists() const { return windows_path_exists(text_); }

std::filesystem::path LocalPath::file_system_path() const { return windows_path_on_host(text_, windows_root()); }

NetworkPath NetworkPath::join(std::string_view name) const {
  // The empty check must come first, as back() on an empty string is undefined.
  const bool at_separator = !path_str.empty() && (path_str.back() == '\\' || path_str.back() == '/');
  return NetworkPath{path_str + (at_separator ? "" : "\\") + std::string(name)};
}

bool NetworkPath::exists() const {
  try {
    return windows_path_exists(path_str);
  } catch (const std::exception&) {
    return false;
  }
}

std::filesystem::path NetworkPath::file_system_path() const { return windows_path_on_host(path_str, windows_root()); }

const std::string& SaveDirectory::text() const {
  // The spelled-out return type matters: without it the lambda would return a copy, and the
  // reference handed out would dangle.
  return std::visit([](const auto& path) -> const std::string& { return path.text(); }, path_);
}

SaveDirectory SaveDirectory::join(std::string_view name) const {
  return std::visit([&](const auto& path) { return SaveDirectory(path.join(name)); }, path_);
}

bool SaveDirectory::exists() const {
  return std::visit([](const auto& path) { return path.exists(); }, path_);
}

std::filesystem::path SaveDirectory::file_system_path() const {
  return std::visit([](const auto& path) { return path.file_system_path(); }, path_);
}

}  // namespace orvane
