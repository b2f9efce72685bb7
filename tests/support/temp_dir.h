#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace orvane::test_support {

// A fresh folder under the system's temporary folder, removed with
// everything in it when the object goes.
class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "orvane-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const;

 private:
  std::filesystem::path path_;
};

// Writes `bytes` to `path`, creating parent folders.
void write_file(const std::filesystem::path& path, std::string_view bytes);

// The whole content of a file; throws when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// Whether the file system at `dir` keeps a name of Chinese characters as long
// as file_name_limit allows. Not so under Wine, whose NTFS-like limit of 255
// UTF-16 units meets the host's 255 bytes (ext4): Wine cuts such a name.
bool host_takes_longest_names(const std::filesystem::path& dir);
inline constexpr const char* kNoLongNamesHere =
    "this host's file system takes fewer Chinese characters in a name than Windows does (Wine on ext4)";

// Content of a file under tests/data.
std::string read_test_data(std::string_view relative);

}  // namespace orvane::test_support
