#include "platform/file_write.h"

#include <algorithm>
#include <atomic>
#include <random>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/utf8_path.h"
#include "platform/win32_support.h"

namespace orvane {
namespace fs = std::filesystem;
namespace {

[[noreturn]] void fail(std::string_view what, const fs::path& path, DWORD code = GetLastError()) {
  win32::throw_error(code, fmt::format("{} {}", what, path_to_utf8(path)));
}

class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  ~FileHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  HANDLE get() const { return handle_; }
  void close_checked(const fs::path& path) {
    if (!CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE))) fail("关闭文件失败", path);
  }

 private:
  HANDLE handle_;
};

void write_all(HANDLE handle, std::string_view bytes, const fs::path& path, bool poll_interrupt) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    if (poll_interrupt) throw_if_interrupted();
    const DWORD chunk = static_cast<DWORD>(std::min(bytes.size() - done, WRITE_CHUNK_SIZE));
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data() + done, chunk, &written, nullptr)) fail("写入文件失败", path);
    done += written;
  }
}

// Removes the temporary file unless the move took it. Made before the handle
// is wrapped, so the handle is closed first: an open file cannot be deleted.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::wstring extended) : extended_(std::move(extended)) {}
  ~TemporaryFile() {
    if (!extended_.empty()) DeleteFileW(extended_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  void committed() { extended_.clear(); }

 private:
  std::wstring extended_;
};

std::wstring temporary_name() {
  static std::mt19937_64 generator{std::random_device{}() ^ GetCurrentProcessId() ^ GetTickCount64()};
  return win32::wide_from_utf8(fmt::format(".orvane-{:016x}.tmp", generator()));
}

}  // namespace

void write_new_file(const fs::path& path, std::string_view bytes) {
  refuse_nul(path);
  const std::wstring extended = win32::extended_length_path(path);
  // CREATE_NEW with FILE_FLAG_OPEN_REPARSE_POINT refuses whatever stands at
  // the name, a dangling symbolic link or junction included, and never
  // follows it.
  const auto create_new = [&] {
    return CreateFileW(extended.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  };
  HANDLE handle = create_new();
  if (handle == INVALID_HANDLE_VALUE && (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS)) {
    // Left by a crashed run, or a link put there: DeleteFileW removes a
    // symbolic link itself, not its target.
    if (!DeleteFileW(extended.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) fail("无法删除已有文件", path);
    handle = create_new();
  }
  if (handle == INVALID_HANDLE_VALUE) fail("无法创建文件", path);
  FileHandle file(handle);
  write_all(file.get(), bytes, path, false);
  file.close_checked(path);
}

void write_file_atomically(const fs::path& path, std::string_view bytes, Flush flush, FileAccess) {
  refuse_nul(path);
  const std::wstring target = win32::extended_length_path(path);
  // The folder part of the extended path: temporary and target then share it
  // even when `path` is relative.
  const std::wstring folder = target.substr(0, target.rfind(L'\\') + 1);
  HANDLE handle = INVALID_HANDLE_VALUE;
  std::wstring temporary_path;
  for (int attempt = 0; handle == INVALID_HANDLE_VALUE; ++attempt) {
    temporary_path = folder + temporary_name();
    handle = CreateFileW(temporary_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD code = GetLastError();
      if (code != ERROR_FILE_EXISTS || attempt == 100) fail("无法创建临时文件", fs::path(temporary_path), code);
    }
  }
  TemporaryFile temporary(temporary_path);
  FileHandle file(handle);
  const fs::path shown(temporary_path);
  write_all(file.get(), bytes, shown, true);
  if (flush == Flush::to_disk && !FlushFileBuffers(file.get())) fail("写入文件失败", shown);
  file.close_checked(shown);
  if (!MoveFileExW(temporary_path.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    fail("无法替换文件", path);
  }
  temporary.committed();
}

// A rename with MOVEFILE_WRITE_THROUGH is on the disk when it returns, so
// only the files' bytes are left to flush; Windows flushes no folder.
void flush_to_disk(const std::vector<fs::path>& paths) {
  for (const fs::path& path : paths) {
    refuse_nul(path);
    FileHandle file(CreateFileW(win32::extended_length_path(path).c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) fail("无法打开文件", path);
    if (!FlushFileBuffers(file.get())) fail("写入文件失败", path);
    file.close_checked(path);
  }
}

}  // namespace orvane
