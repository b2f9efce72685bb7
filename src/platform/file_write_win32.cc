/*
 * Writes files on Windows, either straight to their name or through a temporary file that is moved
 * into place once complete. A StagedFile is filled by its constructor, then publish moves it or
 * discard deletes it. The flag published_ links these steps: while it is false, the destructor
 * still has the temporary file to delete. write_file_atomically runs the whole sequence, and
 * flush_to_disk later commits files that were written without a flush.
 */
#include "platform/file_write.h"

#include <algorithm>
#include <atomic>
#include <random>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/path.h"
#include "platform/win32_support.h"

namespace orvane {
namespace fs = std::filesystem;
namespace {

// The default argument is evaluated at each call, before the message is formatted. A caller that
// makes other system calls after the failure must save the code first and pass it in.
[[noreturn]] void fail(std::string_view what, const fs::path& path, DWORD code = GetLastError()) {
  win32::throw_error(code, fmt::format("{} {}", what, path_to_utf8(path)));
}

// Sole owner of a handle; INVALID_HANDLE_VALUE marks it as empty, so a failed CreateFileW result
// can be put in and tested afterwards.
class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  ~FileHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  HANDLE get() const { return handle_; }
  // The member is emptied before the close is judged, so when fail throws, the destructor does not
  // close the same handle again.
  void close_checked(const fs::path& path) {
    if (!CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE))) fail("关闭文件失败", path);
  }

 private:
  HANDLE handle_;
};

// Writes in pieces of at most kWriteChunkSize and advances by what was really written. With
// polling on, 2.5 MiB written in full pieces checks for an interrupt three times, before each
// piece; empty input writes nothing and checks nothing.
void write_all(HANDLE handle, std::string_view bytes, const fs::path& path, bool poll_interrupt) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    if (poll_interrupt) throw_if_interrupted();
    const DWORD chunk = static_cast<DWORD>(std::min(bytes.size() - done, kWriteChunkSize));
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data() + done, chunk, &written, nullptr)) fail("写入文件失败", path);
    done += written;
  }
}

// The generator is seeded once per process, with the process id and uptime mixed in, and each call
// takes its next number. A name that is taken all the same is handled by the retry in the
// StagedFile constructor.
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
  if (handle == INVALID_HANDLE_VALUE &&
      (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS)) {
    // Left by a crashed run, or a link put there: DeleteFileW removes a
    // symbolic link itself, not its target.
    if (!DeleteFileW(extended.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) fail("无法删除已有文件", path);
    handle = create_new();
  }
  // Also reached when the second attempt finds the name taken again: the deletion is tried once,
  // not in a loop.
  if (handle == INVALID_HANDLE_VALUE) fail("无法创建文件", path);
  FileHandle file(handle);
  write_all(file.get(), bytes, path, false);
  file.close_checked(path);
}

StagedFile::StagedFile(const fs::path& folder, std::string_view bytes, Flush flush, FileAccess) {
  // The folder part of the extended path: temporary and target then share it
  // even when `folder` is relative.
  const std::wstring extended_folder = win32::extended_length_path(folder.empty() ? fs::path(L".") : folder);
  // A drive root such as "\\?\C:\" already ends in a backslash. Windows does not tidy up extended
  // paths, so a doubled one would not be merged.
  const std::wstring prefix = extended_folder.ends_with(L'\\') ? extended_folder : extended_folder + L'\\';
  HANDLE handle = INVALID_HANDLE_VALUE;
  for (int attempt = 0; handle == INVALID_HANDLE_VALUE; ++attempt) {
    path_ = fs::path(prefix + temporary_name());
    if (const std::error_code fault = file_step_fault(FileStep::stage, path_)) {
      throw std::system_error(fault, fmt::format("无法创建临时文件 {}", path_to_utf8(path_)));
    }
    handle = CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD code = GetLastError();
      // Only a taken name is worth another try with a new number. Attempts count from 0, so the
      // 101st collision gives up.
      if (code != ERROR_FILE_EXISTS || attempt == 100) fail("无法创建临时文件", path_, code);
    }
  }
  // A constructor that throws gets no destructor call, so the temporary file must be deleted here.
  // `file` lives inside the try block and is closed before the handler runs; the file was opened
  // without sharing, so DeleteFileW would fail on an open handle.
  try {
    FileHandle file(handle);
    write_all(file.get(), bytes, path_, true);
    if (flush == Flush::to_disk && !FlushFileBuffers(file.get())) fail("写入文件失败", path_);
    file.close_checked(path_);
  } catch (...) {
    DeleteFileW(path_.c_str());
    throw;
  }
}

StagedFile::~StagedFile() {
  if (!published_) DeleteFileW(path_.c_str());
}

void StagedFile::discard() {
  if (published_) return;
  // Set before the deletion, so that after a failure the destructor does not try again. Once
  // published, discard returns above and leaves the file at its new name alone.
  published_ = true;
  if (!DeleteFileW(path_.c_str())) fail("无法删除文件", path_);
}

bool StagedFile::publish(const fs::path& path, Publish how, std::string_view bytes) {
  refuse_nul(path);
  const std::wstring target = win32::extended_length_path(path);
  // Throws on both branches, so no caller continues after it.
  const auto refused = [&](DWORD code) {
    if (win32::means_name_too_long(code, path)) {
      throw NameTooLong(std::error_code(static_cast<int>(code), win32::win32_category()),
                        fmt::format("文件名过长 {}", path_to_utf8(path)));
    }
    fail("无法保存文件", path, code);
  };
  // Copying is not allowed by these flags, so a move to another volume fails instead of building
  // up the target piece by piece. flush_to_disk counts on the write-through.
  DWORD flags = MOVEFILE_WRITE_THROUGH;
  if (how == Publish::over_same_bytes || how == Publish::replacing) {
    if (how == Publish::over_same_bytes && !file_holds(path, bytes)) return false;
    flags |= MOVEFILE_REPLACE_EXISTING;
  } else if (const std::error_code fault = file_step_fault(FileStep::rename_new, path)) {
    if (fault == std::errc::file_exists) return false;
    // Translated to a Windows code so that it passes through the same test as a refusal by
    // MoveFileExW.
    if (fault == std::errc::filename_too_long) refused(ERROR_FILENAME_EXCED_RANGE);
    throw std::system_error(fault, fmt::format("无法保存文件 {}", path_to_utf8(path)));
  }
  // Without MOVEFILE_REPLACE_EXISTING the move fails where anything stands.
  if (!MoveFileExW(path_.c_str(), target.c_str(), flags)) {
    const DWORD code = GetLastError();
    // Only new_name treats a taken name as an ordinary answer; in the replacing modes the same
    // codes are errors. published_ stays false, so the caller can try another name.
    if (how == Publish::new_name && (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS)) return false;
    refused(code);
  }
  // From here on path_ names nothing of ours, and the destructor must not delete it.
  published_ = true;
  return true;
}

bool write_file_atomically(const fs::path& path, std::string_view bytes, Flush flush, Publish how, FileAccess access) {
  refuse_nul(path);
  // For a bare name such as "a.txt" the parent is empty and the constructor uses the current
  // folder. When publish returns false or throws, the destructor of `staged` removes the temporary
  // file.
  StagedFile staged(path.parent_path(), bytes, flush, access);
  return staged.publish(path, how, bytes);
}

// A rename with MOVEFILE_WRITE_THROUGH is on the disk when it returns, so
// only the files' bytes are left to flush; Windows flushes no folder.
void flush_to_disk(const std::vector<fs::path>& paths) {
  for (const fs::path& path : paths) {
    refuse_nul(path);
    // FlushFileBuffers needs a handle with write access, though nothing is written. Full sharing
    // keeps the open from failing just because others who allow writing have the file open.
    FileHandle file(CreateFileW(win32::extended_length_path(path).c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) fail("无法打开文件", path);
    if (!FlushFileBuffers(file.get())) fail("写入文件失败", path);
    file.close_checked(path);
  }
}

}  // namespace orvane
