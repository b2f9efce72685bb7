#include "platform/secrets.h"

#include <fmt/format.h>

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

// DPAPI binds the bytes to the account that wrote them: a file of another
// account is unreadable here before any write could take it over.
PrivateFileOwner private_file_owner_to_keep(const std::filesystem::path&) { return {}; }

void restore_private_file_owner(const std::filesystem::path&, const PrivateFileOwner&) {}

}  // namespace orvane
