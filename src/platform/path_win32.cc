/*
 * Hands Windows path texts to Windows nearly as they are, and asks the file system whether a share
 * or drive answers.
 */
#include "platform/path.h"

#include "platform/win32_support.h"

namespace orvane {
namespace fs = std::filesystem;

fs::path windows_path_on_host(std::string_view text, const fs::path&) {
  return text.empty() ? fs::path(L".") : path_from_utf8(text);
}

bool windows_volume_reachable(std::string_view text, const fs::path&) {
  const WindowsPathText parsed = parse_windows_path(text);
  if (parsed.anchor == WindowsPathText::Anchor::share && (parsed.server.empty() || parsed.share.empty())) {
    return false;  // "\\server" alone names no folder
  }
  const std::string volume = windows_volume_text(text);
  if (volume.empty()) return true;
  // c_str() would end at the NUL, and a shorter name would be tested.
  if (volume.find('\0') != std::string::npos) return false;
  // The added separator asks for the drive's root: "C:" alone means its current folder.
  const DWORD attributes = GetFileAttributesW(win32::wide_from_utf8(volume + "\\").c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace orvane
