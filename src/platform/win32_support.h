#pragma once

// Helpers for the *_win32.cc files only: UTF-8/UTF-16 conversion, error
// texts in UTF-8, and extended-length paths.

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include <windows.h>

namespace orvane::win32 {

inline std::wstring wide_from_utf8(std::string_view text) {
  if (text.empty()) return {};
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length);
  return out;
}

inline std::string utf8_from_wide(std::wstring_view text) {
  if (text.empty()) return {};
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length, nullptr, nullptr);
  return out;
}

// System error texts, of Win32 and Winsock codes alike, in UTF-8
// (std::system_category() gives them in the ANSI code page, which the UTF-8
// run log would garble).
class Win32Category : public std::error_category {
 public:
  const char* name() const noexcept override { return "win32"; }
  std::string message(int code) const override {
    wchar_t* buffer = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text(buffer ? buffer : L"", length);
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) text.pop_back();
    if (text.empty()) return "Windows 错误 " + std::to_string(code);
    return utf8_from_wide(text);
  }
};

inline const std::error_category& win32_category() {
  static const Win32Category category;
  return category;
}

[[noreturn]] inline void throw_error(DWORD code, const std::string& what) {
  throw std::system_error(static_cast<int>(code), win32_category(), what);
}

[[noreturn]] inline void throw_last_error(const std::string& what) { throw_error(GetLastError(), what); }

// Whether `code`, the answer to a look at or a move to `path`, refuses its
// name as too long. NTFS says ERROR_FILENAME_EXCED_RANGE. A share or a Wine
// drive on a file system that counts a name's UTF-8 bytes (255 of them)
// answers a longer name that fits NTFS with other codes, which then mean the
// same.
inline bool means_name_too_long(DWORD code, const std::filesystem::path& path) {
  if (code == ERROR_FILENAME_EXCED_RANGE) return true;
  // Wine on ext4 answers a move to such a name with ERROR_FILE_NOT_FOUND.
  if (code != ERROR_INVALID_NAME && code != ERROR_PATH_NOT_FOUND && code != ERROR_FILE_NOT_FOUND &&
      code != ERROR_BUFFER_OVERFLOW) {
    return false;
  }
  const std::wstring name = path.filename().native();
  const int bytes =
      WideCharToMultiByte(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), nullptr, 0, nullptr, nullptr);
  return bytes > 255;
}

// The absolute "\\?\" form of a path, so that deep folders on shares work past
// MAX_PATH. GetFullPathNameW first applies the usual Win32 rules ("." and
// "..", trailing dots and spaces), so short and long paths name the same file.
inline std::wstring extended_length_path(const std::filesystem::path& path) {
  const std::wstring& native = path.native();
  if (native.rfind(L"\\\\?\\", 0) == 0 || native.rfind(L"\\\\.\\", 0) == 0) return native;
  const std::wstring input = native.empty() ? std::wstring(L".") : native;
  DWORD size = GetFullPathNameW(input.c_str(), 0, nullptr, nullptr);
  if (size == 0) throw_last_error("GetFullPathNameW");
  std::wstring full(size, L'\0');
  size = GetFullPathNameW(input.c_str(), size, full.data(), nullptr);
  if (size == 0) throw_last_error("GetFullPathNameW");
  full.resize(size);
  if (full.rfind(L"\\\\?\\", 0) == 0 || full.rfind(L"\\\\.\\", 0) == 0) return full;
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

}  // namespace orvane::win32
