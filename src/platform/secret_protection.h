#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

// Secrets kept at rest in a form that only the account which made it can
// read: Windows' data protection (DPAPI), bound to the current user and
// never to the whole machine, which would let every local user read it.
// POSIX hosts have no such store: there every call fails.
namespace orvane {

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

}  // namespace orvane
