#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Host paths made from and shown as UTF-8, and Windows path texts.
// Windows path texts (configured directories, saved file paths) keep their
// Windows meaning on every host: "\" and "/" both separate, "\\server\share"
// opens a network share, "X:" names a drive. On Windows they are used as
// they are; on a POSIX host the Windows namespace lives under one folder, the
// Windows root:
//   \\server\share\rest  ->  <root>/unc/server/share/rest
//   X:\rest              ->  <root>/x/rest   (drive letter in lower case)
//   \srv\x  or  /srv/x   ->  /srv/x          (rooted, no drive: the host path)
//   rest\x               ->  rest/x          (relative to the working directory)
namespace orvane {

// Constructing a std::filesystem::path from std::string would read the ANSI
// code page on Windows.
inline std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string path_to_utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

struct WindowsPathText {
  enum class Anchor {
    relative,  // "a\b"
    rooted,    // "\a\b": the root of the current drive
    drive,     // "C:\a", or "C:a" relative to the drive's current folder
    share,     // "\\server\share\a"
  };
  Anchor anchor = Anchor::relative;
  std::string drive;          // the character before the colon, for Anchor::drive
  bool drive_rooted = false;  // "C:\a" rather than "C:a"
  std::string server;         // for Anchor::share; may be empty in malformed text
  std::string share;          // for Anchor::share; empty when the text stops at the server
  // For Anchor::share: whether the text names its server and closes it with
  // one separator ("\\server\share", or "\\server\" at the very end). Not
  // "\\server", "\\\share" nor "\\server\\share": the readers of configured
  // folders take those for plain names.
  bool share_delimited = false;
  // How many bytes of the text the share or drive takes as written
  // ("\\server\share", "\\server\", "C:"); 0 for relative and rooted texts.
  std::size_t volume_size = 0;
  // The components after the anchor, empty ones (repeated separators)
  // dropped; "." and ".." stay as written.
  std::vector<std::string> components;
};

// Splits a Windows path text: the one reading of shares and drives that the
// host mapping, the directory normaliser and content mapping share. Two
// leading separators open a share; a drive is any one character other than
// a separator followed by ":" (only letters name real drives). Never fails.
WindowsPathText parse_windows_path(std::string_view text);

// The text in canonical Windows form: "/" becomes "\", runs of separators
// count as one (the two that open a share excepted), "." components are
// dropped and ".." kept, no separator at the end except at a root, and the
// empty path reads ".". "C:/a//./b/" gives "C:\a\b", "//srv/share" gives
// "\\srv\share\".
std::string canonical_windows_path(std::string_view text);

// Where the Windows path `text` lives on this host. `windows_root` is the
// folder that holds the mapped drives and shares on a POSIX host (ignored on
// Windows). "." and ".." are resolved as Windows resolves them, never above
// the drive or share. The empty text is the working directory. Throws
// std::invalid_argument for a share text without a usable server or share
// name ("\\\x", "\\..\share").
std::filesystem::path windows_path_on_host(std::string_view text, const std::filesystem::path& windows_root);

// Whether the share or drive that `text` lies on can be reached: on a POSIX
// host, whether its mapped folder (<root>/unc/server/share, <root>/x) is a
// folder. Nothing creates that level, just as Windows cannot create a share
// or a drive. True for relative and rooted texts, which lie on no share.
bool windows_volume_reachable(std::string_view text, const std::filesystem::path& windows_root);

// The share ("\\server\share") or drive ("C:") part of `text` as written
// there, for messages; empty for relative and rooted texts.
std::string windows_volume_text(std::string_view text);

}  // namespace orvane
