#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// Keeps a secret (a cached access token, a refresh token) in a file that only
// the account running the program can use: where the host protects secrets
// (platform/secret_protection.h: DPAPI for the current user on Windows) its
// bytes are protected; elsewhere the file has mode 0600. The file is replaced atomically (a new file renamed over
// the old), so that two writers racing or a crash at any moment leave either
// the old secret or the new one, never a broken file. Throws
// std::system_error or std::runtime_error; the secret is in no text.
void write_private_file(const std::filesystem::path& path, std::string_view secret);

// The secret that write_private_file stored; nullopt when there is no file.
// Throws when it cannot be read, or cannot be unprotected (written by
// another Windows account or on another machine).
std::optional<std::string> read_private_file(const std::filesystem::path& path);

}  // namespace orvane
