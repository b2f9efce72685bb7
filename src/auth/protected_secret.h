#pragma once

#include <string>
#include <string_view>

// Secrets that the configuration holds protected: the base64 text of bytes
// that platform/secrets.h made for one purpose under the account
// that runs the program.
namespace orvane {

// The text to paste into the configuration for `secret`. Throws
// SecretProtectionError.
std::string protect_config_secret(std::string_view secret, std::string_view purpose);

// The secret from such a text. Throws SecretProtectionError naming the
// fault: not base64 (damaged in copying), or not readable by this account
// on this machine. The text never holds the secret or the protected bytes.
std::string unprotect_config_secret(std::string_view text, std::string_view purpose);

}  // namespace orvane
