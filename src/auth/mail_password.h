#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "config/settings.h"

// The account password of a run: mail_password_protected (protected at
// rest, Windows only) when the configuration has it, else mail_password in
// clear text.
namespace orvane {

// Why no password can be had; the text names the key and how to mend it,
// and holds neither the password nor the protected text.
class CredentialError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The purpose the password is protected for (see protect_secret).
inline constexpr std::string_view kMailPasswordPurpose = "mail_password";

// Whether mail_password_protected is there and true by the truth rule: the
// password then comes from it.
bool has_protected_password(const Settings& settings);

// Whether a password is configured at all: either key present and true by
// the truth rule.
bool has_configured_password(const Settings& settings);

// The password in force. Throws CredentialError when the protected key is
// not text, cannot be read back (another account or machine, damaged text,
// no DPAPI on this host), or when mail_password, the only key, is not text
// or absent.
std::string mail_password(const Settings& settings);

// The refusal line of a run whose protected password cannot be read: the
// reason and the way out, never the text itself.
std::string protected_password_refusal(const CredentialError& error);

}  // namespace orvane
