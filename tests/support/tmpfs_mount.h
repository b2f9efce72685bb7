#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace orvane::test_support {

// A small tmpfs mounted on an existing folder while the object lives: a full
// disk, or with `read_only` a file system that takes no writes at all (root
// ignores permission bits, so only a read-only mount refuses it). Mounting
// needs root with CAP_SYS_ADMIN, as in CI; `error()` says why it failed.
class TmpfsMount {
 public:
  TmpfsMount(const std::filesystem::path& folder, std::size_t bytes, bool read_only);
  ~TmpfsMount();
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }

 private:
  std::filesystem::path folder_;
  bool mounted_ = false;
  std::string error_;
};

// The folder made read-only in place while the object lives (a bind mount of
// it onto itself, remounted read-only): what it holds stays readable and
// runnable, and nothing, root included, can write there. Needs root with
// CAP_SYS_ADMIN; `error()` says why it failed.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(const std::filesystem::path& folder);
  ~ReadOnlyFolder();
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }

 private:
  std::filesystem::path folder_;
  bool mounted_ = false;
  std::string error_;
};

}  // namespace orvane::test_support
