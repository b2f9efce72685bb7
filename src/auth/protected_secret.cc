/*
 * Turns a secret into base64 text for the configuration and back again; the purpose given when the
 * text is opened must be the one it was made with.
 */
#include "auth/protected_secret.h"

#include <optional>

#include "platform/secrets.h"
#include "text/base64.h"

namespace orvane {

std::string protect_config_secret(std::string_view secret, std::string_view purpose) {
  return encode_base64(protect_secret(secret, purpose));
}

std::string unprotect_config_secret(std::string_view text, std::string_view purpose) {
  if (!secret_protection_available()) return unprotect_secret({}, purpose);  // says why not
  const std::optional<std::string> bytes = decode_base64_strict(text);
  // Text that decodes to no bytes is refused like damaged text, before unprotect_secret sees it.
  if (!bytes || bytes->empty()) {
    throw SecretProtectionError("不是有效的 base64 文本（复制时可能缺了或多了字符）");
  }
  return unprotect_secret(*bytes, purpose);
}

}  // namespace orvane
