#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// Secrets: the random bytes and digests they are made of, and secrets kept at
// rest. At rest a secret takes a form that only the account which made it can
// read: Windows' data protection (DPAPI), bound to the current user and never
// to the whole machine, which would let every local user read it. POSIX hosts
// have no such store: there protect_secret and unprotect_secret fail, and a
// private file relies on its mode alone.
namespace orvane {

// `count` bytes from the system's cryptographically secure generator;
// throws std::runtime_error when it has none to give.
std::string random_bytes(std::size_t count);

// The SHA-256 digest of `bytes`: 32 raw bytes.
std::string sha256(std::string_view bytes);

// The HMAC-SHA256 of `data` under `key` (RFC 2104): 32 raw bytes. Throws
// std::runtime_error when the library refuses.
std::string hmac_sha256(std::string_view key, std::string_view data);

// A secret could not be protected or read back; the text says why and
// never holds the secret or the protected bytes.
class SecretProtectionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Whether this host can protect secrets at all.
bool secret_protection_available();

// The protected bytes of `secret`. `purpose` ("mail_password") is mixed in,
// so that bytes made for one purpose are refused for another. Throws
// SecretProtectionError.
std::string protect_secret(std::string_view secret, std::string_view purpose);

// The secret back from bytes that protect_secret made for `purpose` under
// the same account. Throws SecretProtectionError when they were made by
// another account or machine, for another purpose, or were damaged.
std::string unprotect_secret(std::string_view protected_bytes, std::string_view purpose);

// Keeps a secret (a cached access token, a refresh token) in a file that only
// the account running the program can use: where the host protects secrets
// (protect_secret: DPAPI for the current user on Windows) its bytes are
// protected; elsewhere the file has mode 0600. The file is replaced
// atomically (a new file renamed over the old), so that two writers racing or
// a crash at any moment leave either the old secret or the new one, never a
// broken file. A file that belongs to another account keeps its owner, as
// check_private_file_owner says. Throws std::system_error or
// std::runtime_error; the secret is in no text.
void write_private_file(const std::filesystem::path& path, std::string_view secret);

// Whether write_private_file may replace the file at `path` without taking it
// from the account it belongs to (the scheduled task's, say, when root runs a
// check by hand): on POSIX a file owned by another account is refused with
// std::runtime_error saying whose it is and as whom to run, unless the
// process may give files away (root), which then hands the new file to that
// owner. Nothing on Windows, where DPAPI binds the bytes to their writer and
// a file of another account cannot be read in the first place. Nothing when
// no file is there.
void check_private_file_owner(const std::filesystem::path& path);

// The largest file read_private_file takes: a token is a few kilobytes.
inline constexpr std::size_t kPrivateFileLimit = 64 * 1024;

// The secret that write_private_file stored; nullopt when there is no file.
// Only a plain file is read: a symbolic link (a reparse point on Windows), a
// FIFO or a device at the name, or a file over kPrivateFileLimit, is refused
// without being opened for reading or waited on. Throws when it cannot be
// read or cannot be unprotected (written by another Windows account or on
// another machine); no text quotes the file's bytes.
std::optional<std::string> read_private_file(const std::filesystem::path& path);

// The part of write_private_file that differs per host: after the new file
// took the name, give it back to the owner check_private_file_owner saw.
struct PrivateFileOwner {
  long long user = -1;  // -1: nothing to hand back
  long long group = -1;
};
PrivateFileOwner private_file_owner_to_keep(const std::filesystem::path& path);
void restore_private_file_owner(const std::filesystem::path& path, const PrivateFileOwner& owner);

}  // namespace orvane
