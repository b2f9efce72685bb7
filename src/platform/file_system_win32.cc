/*
 * Answers questions about Windows paths, reads whole files within a limit, creates folders,
 * deletes files and builds keys for comparing names. Paths are put into extended form before a
 * system call sees them. The plain queries (exists, size, same bytes) answer a path with an
 * embedded NUL as absent, while the functions that read, look at a name, create or delete throw
 * through refuse_nul. When a call fails, its error code decides between "absent" and an exception,
 * so a caller never mistakes a denied access for a missing file.
 */
#include "platform/file_system.h"

#include <algorithm>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "platform/path.h"
#include "platform/win32_support.h"

namespace orvane {
namespace fs = std::filesystem;
namespace {

// A std::wstring carries a NUL like any other character, but the system calls get c_str() and stop
// there: a name of "a", NUL, "b" would act on "a".
bool holds_nul(const fs::path& path) { return path.native().find(L'\0') != std::wstring::npos; }

[[noreturn]] void fail(DWORD code, std::string_view what, const fs::path& path) {
  win32::throw_error(code, fmt::format("{} {}", what, path_to_utf8(path)));
}

// Errors that mean "nothing there" rather than "cannot look".
bool means_absent(DWORD code) {
  // Access denied and sharing violations fall to the default, so the callers throw. An unreachable
  // share or a drive that is not ready counts as absent here, which look_at_name deliberately does
  // not accept.
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_PATHNAME:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_NOT_READY:
    case ERROR_DIRECTORY:
      return true;
    default:
      return false;
  }
}

DWORD attributes_of(const std::wstring& extended) { return GetFileAttributesW(extended.c_str()); }

// Any failure to read the attributes gives false, not just absence. INVALID_FILE_ATTRIBUTES has
// all bits set, the directory bit among them, so it must be ruled out before the bit is tested.
bool is_folder(const std::wstring& extended) {
  const DWORD attributes = attributes_of(extended);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

void create_one(const std::wstring& extended, const fs::path& path) {
  if (CreateDirectoryW(extended.c_str(), nullptr)) return;
  const DWORD code = GetLastError();
  // The same code comes back when a file holds the name, so the attributes decide. A folder that
  // another process made meanwhile counts as success.
  if (code == ERROR_ALREADY_EXISTS && is_folder(extended)) return;
  fail(code, "无法创建目录", path);
}

// Length of the part of an extended path that no one can create:
// "\\?\C:\" or "\\?\UNC\server\share\".
std::size_t volume_prefix_length(const std::wstring& extended) {
  // The marker is 8 characters long, so the server name starts at index 8. For
  // "\\?\UNC\srv\data\a" the backslashes are found at 11 and 16 and the result is 17, the index of
  // "a".
  if (extended.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    std::size_t pos = extended.find(L'\\', 8);                           // after the server
    if (pos != std::wstring::npos) pos = extended.find(L'\\', pos + 1);  // after the share
    return pos == std::wstring::npos ? extended.size() : pos + 1;
  }
  // For "\\?\C:\x" the backslash is at 6 and the result 7. Without one the whole string is prefix,
  // so make_directories finds nothing in it to create.
  const std::size_t pos = extended.find(L'\\', 4);
  return pos == std::wstring::npos ? extended.size() : pos + 1;
}

}  // namespace

void refuse_nul(const fs::path& path) {
  if (holds_nul(path)) win32::throw_error(ERROR_INVALID_NAME, "路径中含有空字符 (U+0000)");
}

bool path_exists(const fs::path& path) {
  if (holds_nul(path)) return false;
  // For a symbolic link these are the attributes of the link itself, so a link whose target is
  // gone still counts as existing.
  if (attributes_of(win32::extended_length_path(path)) != INVALID_FILE_ATTRIBUTES) return true;
  const DWORD code = GetLastError();
  if (means_absent(code)) return false;
  fail(code, "无法访问", path);
}

bool folder_exists(const fs::path& path) {
  if (holds_nul(path)) return false;
  const DWORD attributes = attributes_of(win32::extended_length_path(path));
  if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const DWORD code = GetLastError();
  if (means_absent(code)) return false;
  fail(code, "无法访问", path);
}

std::optional<std::uintmax_t> stored_file_size(const fs::path& path) {
  if (holds_nul(path)) return std::nullopt;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(win32::extended_length_path(path).c_str(), GetFileExInfoStandard, &data)) {
    const DWORD code = GetLastError();
    if (means_absent(code)) return std::nullopt;
    fail(code, "无法读取文件大小", path);
  }
  // A folder is an error rather than an empty result, so that nullopt keeps the single meaning
  // "nothing there".
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    throw std::system_error(std::make_error_code(std::errc::is_a_directory),
                            fmt::format("无法读取文件大小 {}", path_to_utf8(path)));
  }
  // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined. High
  // 1 and low 5 give 4294967301.
  return (static_cast<std::uintmax_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Compares the size first and then the content piece by piece, stopping at the first difference.
// StagedFile::publish relies on it before it replaces a file. Unlike read_regular_file it opens
// what a link points to.
bool file_holds(const fs::path& path, std::string_view bytes) {
  if (holds_nul(path)) return false;
  const std::wstring extended = win32::extended_length_path(path);
  const HANDLE handle =
      CreateFileW(extended.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    // Saved at once, because is_folder below makes a system call of its own that can change the
    // last error.
    const DWORD code = GetLastError();
    // A folder cannot be opened as a file.
    if (means_absent(code) || (code == ERROR_ACCESS_DENIED && is_folder(extended))) return false;
    fail(code, "无法读取文件", path);
  }
  const std::unique_ptr<void, decltype(&CloseHandle)> closer(handle, &CloseHandle);
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(handle, &size)) fail(GetLastError(), "无法读取文件大小", path);
  // A different length settles the answer without reading. Two empty contents pass this test, skip
  // the loop and compare equal.
  if (GetFileType(handle) != FILE_TYPE_DISK || static_cast<std::uintmax_t>(size.QuadPart) != bytes.size()) return false;
  // At most 1 MiB is held at a time, however long `bytes` is: 2.5 MiB is compared in reads of up
  // to 1 MiB, and a short input gets a buffer of just its size.
  std::string piece(std::min<std::size_t>(bytes.size(), 1 << 20), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD got = 0;
    const DWORD wanted = static_cast<DWORD>(std::min(piece.size(), bytes.size() - done));
    if (!ReadFile(handle, piece.data(), wanted, &got, nullptr)) fail(GetLastError(), "无法读取文件", path);
    if (got == 0) return false;  // shorter than it said
    if (bytes.compare(done, got, piece.data(), got) != 0) return false;
    done += got;
  }
  return true;
}

// Returns nullopt only when the name or its folder is not found; links, folders, devices and files
// over `max_bytes` throw. A file of exactly `max_bytes` is accepted.
std::optional<std::string> read_regular_file(const fs::path& path, std::uintmax_t max_bytes) {
  refuse_nul(path);
  const std::wstring extended = win32::extended_length_path(path);
  // The reparse point itself, never what it points to.
  const HANDLE handle =
      CreateFileW(extended.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    // Narrower than means_absent: a share that cannot be reached throws here instead of passing
    // for a missing file.
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return std::nullopt;
    fail(code, "无法打开文件", path);
  }
  const std::unique_ptr<void, decltype(&CloseHandle)> closer(handle, &CloseHandle);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) fail(GetLastError(), "无法读取文件", path);
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    fail(ERROR_CANT_ACCESS_FILE, "不读取符号链接或重解析点", path);
  }
  // Folders get this far because FILE_FLAG_BACKUP_SEMANTICS lets CreateFileW open them, so they
  // are reported as not being regular files instead of as an access error.
  if (GetFileType(handle) != FILE_TYPE_DISK || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    throw std::system_error(std::make_error_code(std::errc::invalid_argument),
                            fmt::format("不是普通文件 {}", path_to_utf8(path)));
  }
  const std::uintmax_t size = (static_cast<std::uintmax_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  const auto too_large = [&] {
    throw std::system_error(std::make_error_code(std::errc::file_too_large),
                            fmt::format("文件超过 {} 字节 {}", max_bytes, path_to_utf8(path)));
  };
  // Checked before the buffer is allocated, so an oversized file costs no memory.
  if (size > max_bytes) too_large();
  // One byte beyond the recorded size shows a file that grew meanwhile.
  std::string bytes(static_cast<std::size_t>(size) + 1, '\0');
  std::size_t done = 0;
  for (;;) {
    // A full buffer means the file may go on. With size 10 and limit 12 the buffer starts at 11
    // and grows to min(13, 22) = 13; filling that too proves the file is over the limit. The
    // buffer thus never exceeds the limit by more than one byte.
    if (done == bytes.size()) {
      if (bytes.size() > max_bytes) too_large();
      bytes.resize(std::min<std::uintmax_t>(max_bytes + 1, bytes.size() * 2));
    }
    DWORD got = 0;
    // ReadFile takes a 32-bit count, so one call asks for at most 1 GiB and the loop fetches the
    // rest.
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 30));
    if (!ReadFile(handle, bytes.data() + done, wanted, &got, nullptr)) fail(GetLastError(), "无法读取文件", path);
    if (got == 0) break;
    done += got;
  }
  if (done > max_bytes) too_large();
  // Cuts off the zero bytes of the buffer that no read filled.
  bytes.resize(done);
  return bytes;
}

NameLook look_at_name(const fs::path& path) {
  refuse_nul(path);
  // An error from this step is thrown before the file system is asked. A name that is too long
  // becomes NameTooLong, the same type a refusal by Windows gives further down.
  if (const std::error_code fault = file_step_fault(FileStep::look, path)) {
    if (fault == std::errc::filename_too_long) {
      throw NameTooLong(fault, fmt::format("文件名过长 {}", path_to_utf8(path)));
    }
    throw std::system_error(fault, fmt::format("无法访问 {}", path_to_utf8(path)));
  }
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(win32::extended_length_path(path).c_str(), GetFileExInfoStandard, &data)) {
    const DWORD code = GetLastError();
    // Not ERROR_BAD_NETPATH, ERROR_NOT_READY and the like: a share that
    // blinks says nothing about the name. A folder not (yet) there holds
    // nothing.
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return {NameLook::State::absent};
    if (win32::means_name_too_long(code, path)) {
      throw NameTooLong(std::error_code(static_cast<int>(code), std::system_category()),
                        fmt::format("文件名过长 {}", path_to_utf8(path)));
    }
    fail(code, "无法访问", path);
  }
  // The attributes are the link's own, so a symbolic link to an ordinary file is `other` as well.
  // Size and time are filled in for plain files only.
  if (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) {
    return {NameLook::State::other};
  }
  // A FILETIME joined from its halves and passed on unconverted: 100-nanosecond steps since 1601,
  // UTC.
  const std::int64_t modified = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime);
  return {NameLook::State::file, (static_cast<std::uintmax_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow, modified};
}

// Makes one level only: a missing parent is an error, a folder already at the path is not.
void make_directory(const fs::path& path) {
  refuse_nul(path);
  create_one(win32::extended_length_path(path), path);
}

void make_directories(const fs::path& path) {
  refuse_nul(path);
  std::wstring extended = win32::extended_length_path(path);
  while (extended.size() > 4 && extended.back() == L'\\') extended.pop_back();
  // Find the deepest folder that is already there, then create downwards:
  // trying to create an existing folder high up a share can fail with
  // "access denied" where merely using it would not.
  std::vector<std::size_t> ends;
  const std::size_t prefix = volume_prefix_length(extended);
  // Walks up from the full path, noting where each missing folder ends. For "\\?\C:\a\b\c" with
  // only "a" there, it notes 12 and 10, then finds the folder at 8 and stops.
  for (std::size_t end = extended.size(); end > prefix;) {
    if (is_folder(extended.substr(0, end))) break;
    ends.push_back(end);
    const std::size_t slash = extended.rfind(L'\\', end - 1);
    // The backslash that closes the prefix lies below `prefix` (6 against 7 for a drive), so the
    // walk ends before it would cut into the drive or share.
    if (slash == std::wstring::npos || slash < prefix) break;
    end = slash;
  }
  // The deepest end was noted first, so going backwards creates each parent before its child. An
  // error names the path that was asked for, not the level that failed.
  for (auto it = ends.rbegin(); it != ends.rend(); ++it) create_one(extended.substr(0, *it), path);
  // A share or drive root that is not there is never created.
  if (ends.empty() && !is_folder(extended)) fail(ERROR_PATH_NOT_FOUND, "无法创建目录", path);
}

// A file that is already gone is an error here too, unlike in the queries above.
void remove_file(const fs::path& path) {
  refuse_nul(path);
  if (!DeleteFileW(win32::extended_length_path(path).c_str())) fail(GetLastError(), "无法删除文件", path);
}

// NTFS, FAT32 and SMB shares all take 255 UTF-16 units per name.
std::size_t file_name_limit(const std::filesystem::path&) { return 255; }

// Counts in the unit of file_name_limit, not in bytes: an emoji such as U+1F600 takes four bytes
// in UTF-8 but two units here.
std::size_t file_name_units(std::string_view name) { return win32::wide_from_utf8(name).size(); }

// Names that differ only in case get the same key: "Ab.txt" and "aB.TXT" both give "AB.TXT". The
// key is for comparing, not for naming a file.
std::string file_name_key(std::string_view name) {
  const std::wstring wide = win32::wide_from_utf8(name);
  // LCMapStringEx rejects a source length of 0, so the empty name is answered first.
  if (wide.empty()) return {};
  // Upper case by the invariant table, character for character, as the file
  // system compares names; no language's rules (the Turkish dotless i).
  const int length = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.c_str(), static_cast<int>(wide.size()),
                                   nullptr, 0, nullptr, nullptr, 0);
  // If the mapping fails, the name itself is the key, which then still tells upper from lower
  // case.
  if (length <= 0) return win32::utf8_from_wide(wide);
  // The source length was passed explicitly, so `length` counts no terminating NUL and the string
  // fits exactly.
  std::wstring upper(static_cast<std::size_t>(length), L'\0');
  LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.c_str(), static_cast<int>(wide.size()), upper.data(),
                length, nullptr, nullptr, 0);
  return win32::utf8_from_wide(upper);
}

}  // namespace orvane
