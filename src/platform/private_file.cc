/*
 * Stores and reads back one secret, choosing its protection by what the host offers. Both
 * functions ask secret_protection_available(), so a file must be read under the same answer it was
 * written under: protected bytes are unprotected with the same purpose, others are returned as
 * they stand.
 */
#include "platform/private_file.h"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/file_write.h"
#include "platform/secret_protection.h"
#include "platform/utf8_path.h"

namespace orvane {
namespace {

// Mixed into the protection, so that a protected mail password pasted into a
// token file (or the reverse) is refused rather than used.
constexpr std::string_view kPurpose = "oauth2_token";

}  // namespace

void write_private_file(const std::filesystem::path& path, std::string_view secret) {
  if (secret_protection_available()) {
    write_file_atomically(path, protect_secret(secret, kPurpose), Flush::to_disk, Publish::replacing);
  } else {
    write_file_atomically(path, secret, Flush::to_disk, Publish::replacing, FileAccess::owner_only);
  }
}

std::optional<std::string> read_private_file(const std::filesystem::path& path) {
  std::error_code ec;
  // Only a definite absence gives nullopt. When the lookup itself fails, the open below is still
  // tried, so that an unreachable file is not taken for a missing one.
  if (!std::filesystem::exists(path, ec) && !ec) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::system_error(errno, std::generic_category(), "无法读取 " + path_to_utf8(path));
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!secret_protection_available()) return bytes;
  try {
    return unprotect_secret(bytes, kPurpose);
  } catch (const SecretProtectionError& error) {
    throw SecretProtectionError(path_to_utf8(path) +
                                " 无法解密（它由另一个 Windows 账户或在另一台电脑上写入）: " + error.what());
  }
}

}  // namespace orvane
