#include "platform/file_write.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <random>
#include <string>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/utf8_path.h"

namespace orvane {
namespace fs = std::filesystem;
namespace {

[[noreturn]] void fail(std::string_view what, const fs::path& path, int code = errno) {
  throw std::system_error(code, std::generic_category(), fmt::format("{} {}", what, path_to_utf8(path)));
}

// Closes the descriptor when it goes; commit() hands the close over, so that
// its error can be seen.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// A signal without SA_RESTART can cut a write short; go on unless it was
// Ctrl+C.
void write_all(int fd, std::string_view bytes, const fs::path& path, bool poll_interrupt) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    if (poll_interrupt) throw_if_interrupted();
    const std::size_t chunk = std::min(bytes.size() - done, WRITE_CHUNK_SIZE);
    const ssize_t written = ::write(fd, bytes.data() + done, chunk);
    if (written < 0) {
      if (errno == EINTR) continue;
      fail("写入文件失败", path);
    }
    done += static_cast<std::size_t>(written);
  }
}

void close_checked(FileDescriptor& file, const fs::path& path) {
  if (::close(file.release()) != 0) fail("关闭文件失败", path);
}

// Removes the temporary file unless the rename took it.
class TemporaryFile {
 public:
  explicit TemporaryFile(fs::path path) : path_(std::move(path)) {}
  ~TemporaryFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  const fs::path& path() const { return path_; }
  void committed() { path_.clear(); }

 private:
  fs::path path_;
};

std::string temporary_name() {
  static std::mt19937_64 generator{std::random_device{}() ^ static_cast<std::uint64_t>(::getpid())};
  return fmt::format(".orvane-{:016x}.tmp", generator());
}

// Some file systems cannot sync (EINVAL); the data is written all the same.
bool synced(int result) { return result == 0 || errno == EINVAL || errno == ENOTSUP; }

}  // namespace

void write_new_file(const fs::path& path, std::string_view bytes) {
  refuse_nul(path);
  // O_EXCL refuses whatever stands at the name, a dangling link included,
  // and never follows it.
  constexpr int kCreateNew = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::open(path.c_str(), kCreateNew, 0666);
  if (fd < 0 && errno == EEXIST) {
    // Left by a crashed run, or a link put there: unlink removes the entry,
    // a link as a link.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) fail("无法删除已有文件", path);
    fd = ::open(path.c_str(), kCreateNew, 0666);
  }
  if (fd < 0) fail("无法创建文件", path);
  FileDescriptor file(fd);
  write_all(file.get(), bytes, path, false);
  close_checked(file, path);
}

void write_file_atomically(const fs::path& path, std::string_view bytes, Flush flush, FileAccess access) {
  refuse_nul(path);
  int fd = -1;
  fs::path temporary_path;
  for (int attempt = 0; fd < 0; ++attempt) {
    temporary_path = path.parent_path() / temporary_name();
    fd = ::open(temporary_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                access == FileAccess::owner_only ? 0600 : 0666);
    if (fd < 0 && (errno != EEXIST || attempt == 100)) fail("无法创建临时文件", temporary_path);
  }
  TemporaryFile temporary(temporary_path);
  FileDescriptor file(fd);
  write_all(file.get(), bytes, temporary_path, true);
  if (flush == Flush::to_disk && !synced(::fsync(file.get()))) fail("写入文件失败", temporary_path);
  close_checked(file, temporary_path);
  if (::rename(temporary_path.c_str(), path.c_str()) != 0) fail("无法替换文件", path);
  temporary.committed();
}

void flush_to_disk(const std::vector<fs::path>& paths) {
  std::vector<FileDescriptor> files;
  files.reserve(paths.size());
  for (const fs::path& path : paths) {
    refuse_nul(path);
    files.emplace_back(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (files.back().get() < 0) fail("无法打开文件", path);
    // Starts the writing; the fsync below waits for it. With every file under
    // way first, the first fsync commits what all of them changed.
    ::sync_file_range(files.back().get(), 0, 0, SYNC_FILE_RANGE_WRITE);
  }
  std::vector<fs::path> folders;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (!synced(::fsync(files[i].get()))) fail("写入文件失败", paths[i]);
    fs::path folder = paths[i].parent_path();
    if (folder.empty()) folder = ".";
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(std::move(folder));
  }
  for (const fs::path& folder : folders) {
    FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() < 0) fail("无法打开文件夹", folder);
    if (!synced(::fsync(directory.get()))) fail("写入文件夹失败", folder);
  }
}

}  // namespace orvane
