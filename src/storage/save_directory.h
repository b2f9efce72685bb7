#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

// Where a message's attachments go: a local path or a NetworkPath. Both are
// Windows path texts on every host (see platform/path.h) and offer
// the same four operations: text form, join with a file name, exists, and
// use as a file-system path. A joined file path is of its directory's kind.
namespace orvane {

// A directory on a local disk or mapped drive, or one relative to the
// working directory: any text that does not open with two backslashes.
class LocalPath {
 public:
  explicit LocalPath(std::string_view text);

  // The canonical Windows form: "D:/归档//x/" reads "D:\归档\x", "" reads ".".
  const std::string& text() const { return text_; }
  // The text, one backslash, the name; for "." (the working directory) the
  // name alone.
  LocalPath join(std::string_view name) const;
  // True when a file or folder is there. Throws std::exception when the file
  // system refuses to look.
  bool exists() const;
  std::filesystem::path file_system_path() const;

 private:
  struct Joined {};
  LocalPath(Joined, std::string text) : text_(std::move(text)) {}
  std::string text_;
};

// A directory on a network share, kept exactly as it was configured: its
// separators and letter case are never touched.
struct NetworkPath {
  std::string path_str;

  const std::string& text() const { return path_str; }
  // path_str, a backslash unless it already ends in "\" or "/", the name.
  NetworkPath join(std::string_view name) const;
  // False for every refusal, an unreachable share included.
  bool exists() const;
  std::filesystem::path file_system_path() const;
};

class SaveDirectory {
 public:
  SaveDirectory(LocalPath path) : path_(std::move(path)) {}
  SaveDirectory(NetworkPath path) : path_(std::move(path)) {}

  bool is_network() const { return std::holds_alternative<NetworkPath>(path_); }
  const std::string& text() const;
  SaveDirectory join(std::string_view name) const;
  bool exists() const;
  std::filesystem::path file_system_path() const;

 private:
  std::variant<LocalPath, NetworkPath> path_;
};

// The folder that holds the mapped Windows drives and shares on a POSIX host:
// the build's WINDOWS_ROOT.
std::filesystem::path windows_root();

}  // namespace orvane
