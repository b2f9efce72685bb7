/*
 * Reads Windows path texts by their characters alone, without asking the host. parse_windows_path
 * settles the anchor first, then splits what is left into components from one moving position.
 * canonical_windows_path and windows_volume_text build their result from that parse instead of
 * reading the input again, so they agree on where a share or drive ends.
 */
#include "platform/path.h"

#include "text/utf8.h"

namespace orvane {
namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

// Where the colon of a drive stands: Windows path functions take any one
// character and a colon as a drive, "é:" as well as "C:". 0 for no drive.
std::size_t drive_colon(std::string_view text) {
  if (text.empty() || is_separator(text[0])) return 0;
  // The first character may take several bytes, so the colon is looked for after the whole code
  // point: "C:" gives 1, "é:" gives 2.
  std::size_t after_first = 0;
  next_code_point(text, after_first);
  return after_first < text.size() && text[after_first] == ':' ? after_first : 0;
}

// Reads one component starting at `pos` and leaves `pos` on the separator
// after it (or at the end).
std::string read_component(std::string_view text, std::size_t& pos) {
  const std::size_t start = pos;
  while (pos < text.size() && !is_separator(text[pos])) ++pos;
  return std::string(text.substr(start, pos - start));
}

}  // namespace

WindowsPathText parse_windows_path(std::string_view text) {
  WindowsPathText parsed;
  std::size_t pos = 0;
  if (text.size() >= 2 && is_separator(text[0]) && is_separator(text[1])) {
    parsed.anchor = WindowsPathText::Anchor::share;
    pos = 2;
    parsed.server = read_component(text, pos);
    if (pos < text.size()) {
      ++pos;
      parsed.share = read_component(text, pos);
      // "\\server\" stops right at the end, so its empty share still counts. In "\\server\\share"
      // pos rests on the second separator, short of the end: the share stays empty and "share"
      // becomes a component.
      parsed.share_delimited = !parsed.server.empty() && (!parsed.share.empty() || pos == text.size());
    }
    parsed.volume_size = pos;
  } else if (const std::size_t colon = drive_colon(text); colon != 0) {
    parsed.anchor = WindowsPathText::Anchor::drive;
    parsed.drive = std::string(text.substr(0, colon));
    parsed.drive_rooted = text.size() > colon + 1 && is_separator(text[colon + 1]);
    pos = colon + 1;
    parsed.volume_size = pos;
  } else if (!text.empty() && is_separator(text[0])) {
    parsed.anchor = WindowsPathText::Anchor::rooted;
  }
  while (pos < text.size()) {
    if (is_separator(text[pos])) {
      ++pos;
      continue;
    }
    parsed.components.push_back(read_component(text, pos));
  }
  return parsed;
}

std::string canonical_windows_path(std::string_view text) {
  const WindowsPathText parsed = parse_windows_path(text);
  std::string out;
  bool at_root = false;
  switch (parsed.anchor) {
    case WindowsPathText::Anchor::share:
      out = "\\\\" + parsed.server + "\\";
      if (!parsed.share.empty()) out += parsed.share + "\\";
      at_root = true;
      break;
    case WindowsPathText::Anchor::drive:
      out = parsed.drive + ":";
      if (parsed.drive_rooted) out += "\\";
      at_root = true;
      break;
    case WindowsPathText::Anchor::rooted:
      out = "\\";
      at_root = true;
      break;
    case WindowsPathText::Anchor::relative:
      break;
  }
  bool first = true;
  for (const std::string& component : parsed.components) {
    if (component == ".") continue;
    // The first component after a root or drive gets no separator: a root already ends in one, and
    // after "C:" it would turn "C:a" into "C:\a", a different folder.
    if (!first || (!out.empty() && out.back() != '\\' && out.back() != ':')) out += "\\";
    out += component;
    first = false;
  }
  // Only a relative text can leave nothing: "" and ".\." both come out as ".".
  if (out.empty() && !at_root) return ".";
  return out;
}

// Put together from the parsed parts, with backslashes whichever separator the text used:
// "//srv/share/a" gives "\\srv\share", with none at the end.
std::string windows_volume_text(std::string_view text) {
  const WindowsPathText parsed = parse_windows_path(text);
  switch (parsed.anchor) {
    case WindowsPathText::Anchor::share:
      return parsed.share.empty() ? "\\\\" + parsed.server : "\\\\" + parsed.server + "\\" + parsed.share;
    case WindowsPathText::Anchor::drive:
      return parsed.drive + ":";
    default:
      return "";
  }
}

}  // namespace orvane
