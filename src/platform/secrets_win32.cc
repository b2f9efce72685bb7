#include "platform/secrets.h"

#include <memory>

#include <fmt/format.h>

#include "platform/file_system.h"
#include "platform/path.h"
#include "platform/win32_support.h"

#include <dpapi.h>

namespace orvane {
namespace {

// The prefix keeps these bytes apart from any other program's DPAPI use
// under the same account.
std::string entropy_text(std::string_view purpose) { return fmt::format("orvane:{}", purpose); }

DATA_BLOB blob_of(std::string_view bytes) {
  return DATA_BLOB{static_cast<DWORD>(bytes.size()), reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
}

// Takes the system's buffer, wiping it once copied.
std::string take(DATA_BLOB& blob) {
  std::string out(reinterpret_cast<const char*>(blob.pbData), blob.cbData);
  SecureZeroMemory(blob.pbData, blob.cbData);
  LocalFree(blob.pbData);
  return out;
}

std::string error_text(DWORD code) { return win32::win32_category().message(static_cast<int>(code)); }

[[noreturn]] void fail(DWORD code, std::string_view what, const std::filesystem::path& path) {
  win32::throw_error(code, fmt::format("{} {}", what, path_to_utf8(path)));
}

}  // namespace

bool secret_protection_available() { return true; }

std::string protect_secret(std::string_view secret, std::string_view purpose) {
  if (secret.size() > 0xFFFFFF) throw SecretProtectionError("要加密的内容过长");
  const std::string entropy = entropy_text(purpose);
  DATA_BLOB input = blob_of(secret);
  DATA_BLOB extra = blob_of(entropy);
  DATA_BLOB output{};
  // No CRYPTPROTECT_LOCAL_MACHINE: the bytes open for this account only.
  if (!CryptProtectData(&input, L"orvane", &extra, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &output)) {
    throw SecretProtectionError(fmt::format("Windows 数据保护 (DPAPI) 加密失败: {}", error_text(GetLastError())));
  }
  return take(output);
}

std::string unprotect_secret(std::string_view protected_bytes, std::string_view purpose) {
  if (protected_bytes.size() > 0xFFFFFF) throw SecretProtectionError("加密内容过长");
  const std::string entropy = entropy_text(purpose);
  DATA_BLOB input = blob_of(protected_bytes);
  DATA_BLOB extra = blob_of(entropy);
  DATA_BLOB output{};
  if (!CryptUnprotectData(&input, nullptr, &extra, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &output)) {
    const DWORD code = GetLastError();
    throw SecretProtectionError(fmt::format("Windows 数据保护 (DPAPI) 无法解密 (错误 {}: {})", code, error_text(code)));
  }
  return take(output);
}

std::optional<std::string> read_plain_private_file(const std::filesystem::path& path) {
  refuse_nul(path);
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link or junction itself, which is
  // then refused, instead of the file it points to.
  const HANDLE handle =
      CreateFileW(win32::extended_length_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return std::nullopt;
    fail(code, "无法读取", path);
  }
  const std::unique_ptr<void, decltype(&CloseHandle)> closer(handle, &CloseHandle);
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(handle, &information)) fail(GetLastError(), "无法读取", path);
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    fail(ERROR_CANT_ACCESS_FILE, "不读取符号链接或重解析点", path);
  }
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || GetFileType(handle) != FILE_TYPE_DISK) {
    fail(ERROR_INVALID_PARAMETER, "不是普通文件，不予读取", path);
  }
  const unsigned long long size =
      (static_cast<unsigned long long>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
  if (size > kPrivateFileLimit) {
    fail(ERROR_FILE_TOO_LARGE, fmt::format("超过 {} 字节，不是本程序写的令牌文件", kPrivateFileLimit), path);
  }
  std::string bytes(static_cast<std::size_t>(size), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD got = 0;
    if (!ReadFile(handle, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &got, nullptr)) {
      fail(GetLastError(), "无法读取", path);
    }
    if (got == 0) break;  // shortened meanwhile
    done += got;
  }
  bytes.resize(done);
  return bytes;
}

// DPAPI binds the bytes to the account that wrote them: a file of another
// account is unreadable here before any write could take it over.
PrivateFileOwner private_file_owner_to_keep(const std::filesystem::path&) { return {}; }

void restore_private_file_owner(const std::filesystem::path&, const PrivateFileOwner&) {}

}  // namespace orvane
