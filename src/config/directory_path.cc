#include "config/directory_path.h"

#include <algorithm>
#include <vector>

#include "platform/path.h"
#include "text/replace.h"

namespace orvane {
namespace {

// Length of the drive at the start of `path` (separators already
// backslashes): "\\server\share" up to the backslash that ends the share
// name, "X:", or nothing. A share that is not plainly delimited
// ("\\server\\share") counts as no drive, its names as components.
std::size_t drive_length(std::string_view path) {
  const WindowsPathText parsed = parse_windows_path(path);
  const bool drive = parsed.anchor == WindowsPathText::Anchor::drive ||
                     (parsed.anchor == WindowsPathText::Anchor::share && parsed.share_delimited);
  return drive ? parsed.volume_size : 0;
}

// Windows lexical normalisation: "/" as "\", single separators, "." and empty
// components gone, ".." resolved against the component before it and dropped
// directly under a root.
std::string windows_normalize(std::string_view text) {
  if (text.starts_with(R"(\\.\)") || text.starts_with(R"(\\?\)")) return std::string(text);
  std::string path(text);
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  const std::size_t drive = drive_length(path);
  std::string prefix = path.substr(0, drive);
  std::string_view rest = std::string_view(path).substr(drive);
  if (rest.starts_with('\\')) {
    prefix += '\\';
    rest.remove_prefix(std::min(rest.find_first_not_of('\\'), rest.size()));
  }

  std::vector<std::string_view> components;
  for (std::size_t pos = 0;;) {
    const std::size_t end = std::min(rest.find('\\', pos), rest.size());
    const std::string_view component = rest.substr(pos, end - pos);
    if (component.empty() || component == ".") {
      // dropped
    } else if (component != "..") {
      components.push_back(component);
    } else if (!components.empty() && components.back() != "..") {
      components.pop_back();
    } else if (!(components.empty() && prefix.ends_with('\\'))) {
      components.push_back(component);  // nothing left to climb out of
    }
    if (end == rest.size()) break;
    pos = end + 1;
  }

  if (prefix.empty() && components.empty()) return ".";
  std::string out = prefix;
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (i > 0) out += '\\';
    out += components[i];
  }
  return out;
}

}  // namespace

std::string normalize_directory_path(std::string_view directory) {
  if (directory.empty()) return {};
  // The configuration repair leaves an unescaped "\\server\share" with one
  // leading backslash, so one is taken as a network path.
  const bool network = directory.starts_with('\\');
  std::string text = replace_all(replace_all(directory, R"(\\\\)", R"(\\)"), R"(\\)", R"(\)");
  if (network && text.starts_with('\\') && !text.starts_with(R"(\\)")) text.insert(0, 1, '\\');
  if (text.starts_with(R"(\\)")) {
    // Server and share are ordinary components here, so ".." may climb
    // above the share.
    return R"(\\)" + windows_normalize(std::string_view(text).substr(2));
  }
  return windows_normalize(text);
}

}  // namespace orvane
