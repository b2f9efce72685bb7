#include "platform/file_write.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/path.h"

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
    const std::size_t chunk = std::min(bytes.size() - done, kWriteChunkSize);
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

StagedFile::StagedFile(const fs::path& folder, std::string_view bytes, Flush flush, FileAccess access) {
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    path_ = folder / temporary_name();
    refuse_nul(path_);
    if (const std::error_code fault = file_step_fault(FileStep::stage, path_)) fail("无法创建临时文件", path_, fault.value());
    fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, access == FileAccess::owner_only ? 0600 : 0666);
    if (fd < 0 && (errno != EEXIST || attempt == 100)) fail("无法创建临时文件", path_);
  }
  try {
    FileDescriptor file(fd);
    write_all(file.get(), bytes, path_, true);
    if (flush == Flush::to_disk && !synced(::fsync(file.get()))) fail("写入文件失败", path_);
    close_checked(file, path_);
  } catch (...) {
    ::unlink(path_.c_str());
    throw;
  }
}

StagedFile::~StagedFile() {
  if (!published_) ::unlink(path_.c_str());
}

void StagedFile::discard() {
  if (published_) return;
  published_ = true;
  if (::unlink(path_.c_str()) != 0) fail("无法删除文件", path_);
}

bool StagedFile::publish(const fs::path& path, Publish how, std::string_view bytes) {
  refuse_nul(path);
  const auto refused = [&](int error) {
    if (error == ENAMETOOLONG) {
      throw NameTooLong(std::error_code(error, std::generic_category()),
                        fmt::format("文件名过长 {}", path_to_utf8(path)));
    }
    fail("无法保存文件", path, error);
  };
  if (how == Publish::over_same_bytes || how == Publish::replacing) {
    if (how == Publish::over_same_bytes && !file_holds(path, bytes)) return false;
    if (::rename(path_.c_str(), path.c_str()) != 0) refused(errno);
    published_ = true;
    return true;
  }
  int error = file_step_fault(FileStep::rename_new, path).value();
  if (error == 0 && ::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
    published_ = true;
    return true;
  }
  if (error == 0) error = errno;
  if (error == EEXIST) return false;
  // File systems without the flag (some network shares) refuse it as
  // unknown; a hard link gives the name just as exclusively.
  if (error != EINVAL && error != ENOSYS && error != ENOTSUP) refused(error);
  error = file_step_fault(FileStep::link, path).value();
  if (error == 0 && ::link(path_.c_str(), path.c_str()) == 0) {
    published_ = true;
    ::unlink(path_.c_str());
    return true;
  }
  if (error == 0) error = errno;
  if (error == EEXIST) return false;
  if (error == EPERM || error == ENOTSUP || error == ENOSYS || error == EINVAL) {
    throw std::system_error(
        error, std::generic_category(),
        fmt::format("该位置的文件系统只能以覆盖方式命名文件，为免覆盖其他文件而放弃保存 {}", path_to_utf8(path)));
  }
  refused(error);
  return false;
}

bool write_file_atomically(const fs::path& path, std::string_view bytes, Flush flush, Publish how, FileAccess access) {
  refuse_nul(path);
  StagedFile staged(path.parent_path(), bytes, flush, access);
  return staged.publish(path, how, bytes);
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
