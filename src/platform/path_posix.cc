/*
 * Maps Windows path texts to host paths by text alone; the disk is asked only whether a share or
 * drive is there. Both public functions parse the text and use volume_folder for shares and
 * drives, so the folder tested is the one paths are built on. volume_folder throws on an unusable
 * name: windows_path_on_host passes that on, windows_volume_reachable answers false.
 */
#include "platform/path.h"

#include <stdexcept>
#include <system_error>

#include "text/ascii.h"

namespace orvane {
namespace fs = std::filesystem;
namespace {

// The name becomes one folder level under the root. With ".." as the server, "<root>/unc/../share"
// would leave the unc folder.
bool usable_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('\0') == std::string::npos;
}

// The folder that stands for the share or drive; empty for texts on neither.
fs::path volume_folder(const WindowsPathText& parsed, std::string_view text, const fs::path& root) {
  switch (parsed.anchor) {
    case WindowsPathText::Anchor::share:
      if (!usable_name(parsed.server) || !usable_name(parsed.share)) {
        throw std::invalid_argument("无效的网络路径: " + std::string(text));
      }
      return root / "unc" / path_from_utf8(parsed.server) / path_from_utf8(parsed.share);
    case WindowsPathText::Anchor::drive: {
      const std::string& letter = parsed.drive;
      if (letter == "." || letter == "..") throw std::invalid_argument("无效的驱动器: " + std::string(text));
      // Lower case makes "C:" and "c:" meet in the same folder, <root>/c.
      return root / path_from_utf8(to_ascii_lower(letter));
    }
    default:
      return {};
  }
}

}  // namespace

fs::path windows_path_on_host(std::string_view text, const fs::path& windows_root) {
  const WindowsPathText parsed = parse_windows_path(text);
  if (parsed.anchor == WindowsPathText::Anchor::relative) {
    fs::path out;
    // ".." stays here, for the host to resolve from the working directory.
    for (const std::string& component : parsed.components) {
      if (component != ".") out /= path_from_utf8(component);
    }
    return out.empty() ? fs::path(".") : out;
  }
  // Windows resolves "." and ".." in the text before it reaches the file
  // system and never climbs above the drive or share: neither may we.
  std::vector<const std::string*> kept;
  for (const std::string& component : parsed.components) {
    if (component == ".") continue;
    if (component == "..") {
      // With nothing left to drop, ".." is ignored: "X:\a\..\..\b" becomes <root>/x/b.
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(&component);
  }
  fs::path out =
      parsed.anchor == WindowsPathText::Anchor::rooted ? fs::path("/") : volume_folder(parsed, text, windows_root);
  for (const std::string* component : kept) out /= path_from_utf8(*component);
  return out;
}

bool windows_volume_reachable(std::string_view text, const fs::path& windows_root) {
  const WindowsPathText parsed = parse_windows_path(text);
  if (parsed.anchor != WindowsPathText::Anchor::share && parsed.anchor != WindowsPathText::Anchor::drive) return true;
  try {
    // With an error code, a missing or unreadable folder gives false instead of throwing.
    std::error_code ec;
    return fs::is_directory(volume_folder(parsed, text, windows_root), ec);
  } catch (const std::invalid_argument&) {
    return false;
  }
}

}  // namespace orvane
