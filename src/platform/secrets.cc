/*
 * Stores and loads secrets as files, and wraps OpenSSL's random bytes, SHA-256 and HMAC. Writing
 * and reading both ask secret_protection_available(), so a host that protects the bytes on the way
 * in also unprotects them on the way out, under the same kPurpose. The per-host owner functions
 * bracket the write: one runs before the file is replaced, the other after.
 */
#include "platform/secrets.h"

#include <stdexcept>
#include <system_error>

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include "platform/file_system.h"
#include "platform/file_write.h"
#include "platform/path.h"

namespace orvane {
namespace {

// Mixed into the protection, so that a protected mail password pasted into a
// token file (or the reverse) is refused rather than used.
constexpr std::string_view kPurpose = "oauth2_token";

}  // namespace

void write_private_file(const std::filesystem::path& path, std::string_view secret) {
  // Must come before the write: replacing the file loses its old owner, and a refusal thrown here
  // leaves the old file untouched.
  const PrivateFileOwner owner = private_file_owner_to_keep(path);
  if (secret_protection_available()) {
    write_file_atomically(path, protect_secret(secret, kPurpose), Flush::to_disk, Publish::replacing);
  } else {
    write_file_atomically(path, secret, Flush::to_disk, Publish::replacing, FileAccess::owner_only);
  }
  restore_private_file_owner(path, owner);
}

// The owner found is dropped; what counts is whether the lookup throws.
void check_private_file_owner(const std::filesystem::path& path) { private_file_owner_to_keep(path); }

std::optional<std::string> read_private_file(const std::filesystem::path& path) {
  std::optional<std::string> bytes = read_regular_file(path, kPrivateFileLimit);
  // A missing file stays nullopt, and without host protection the bytes in the file are already
  // the secret.
  if (!bytes || !secret_protection_available()) return bytes;
  try {
    return unprotect_secret(*bytes, kPurpose);
  } catch (const SecretProtectionError& error) {
    // Rethrown as the same type, so callers still catch SecretProtectionError but now learn which
    // file failed.
    throw SecretProtectionError(path_to_utf8(path) +
                                " 无法解密（它由另一个 Windows 账户或在另一台电脑上写入）: " + error.what());
  }
}

std::string random_bytes(std::size_t count) {
  std::string bytes(count, '\0');
  // A count of 0 skips the generator and returns an empty string.
  if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1) {
    throw std::runtime_error("系统的安全随机数不可用");
  }
  return bytes;
}

std::string sha256(std::string_view bytes) {
  std::string digest(SHA256_DIGEST_LENGTH, '\0');
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
         reinterpret_cast<unsigned char*>(digest.data()));
  return digest;
}

std::string hmac_sha256(std::string_view key, std::string_view data) {
  std::string digest(SHA256_DIGEST_LENGTH, '\0');
  unsigned int length = 0;
  // An empty key or message is valid HMAC input, but a null pointer is not
  // what OpenSSL expects for it.
  static const unsigned char kNothing = 0;
  const auto* key_bytes = key.empty() ? &kNothing : reinterpret_cast<const unsigned char*>(key.data());
  const auto* data_bytes = data.empty() ? &kNothing : reinterpret_cast<const unsigned char*>(data.data());
  // HMAC writes straight into digest, so the length it reports must match the 32 bytes set aside.
  if (HMAC(EVP_sha256(), key_bytes, static_cast<int>(key.size()), data_bytes, data.size(),
           reinterpret_cast<unsigned char*>(digest.data()), &length) == nullptr ||
      length != digest.size()) {
    throw std::runtime_error("HMAC-SHA256 计算失败");
  }
  return digest;
}

}  // namespace orvane
