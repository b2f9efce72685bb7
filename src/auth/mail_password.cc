/*
 * Picks the password for a run and words the failures. A protected text wins over a clear one, and
 * a failure to read either becomes a CredentialError, which protected_password_refusal can turn
 * into a line for the user.
 */
#include "auth/mail_password.h"

#include <fmt/format.h>

#include "auth/protected_secret.h"
#include "config/settings.h"
#include "platform/secrets.h"

namespace orvane {
namespace {

// The text of a password key, or its refusal as a CredentialError.
const std::string& password_text(const Checked<std::string>& value) {
  if (const Refusal* refusal = value.refusal()) throw CredentialError(refusal->text());
  return value.get();
}

}  // namespace

bool has_protected_password(const Settings& settings) { return settings.password().protected_text.has_value(); }

bool has_configured_password(const Settings& settings) {
  return has_protected_password(settings) || settings.password().clear_configured;
}

std::string mail_password(const Settings& settings) {
  const PasswordSettings& configured = settings.password();
  if (configured.protected_text) {
    // Once a protected text is configured there is no falling back to the clear one: a failure in
    // this branch throws.
    const std::string& text = password_text(*configured.protected_text);
    std::string password;
    try {
      password = unprotect_config_secret(text, kMailPasswordPurpose);
    } catch (const SecretProtectionError& e) {
      throw CredentialError(fmt::format("无法解密 mail_password_protected: {}", e.what()));
    }
    // Decryption can succeed and yield nothing; an empty password is refused here rather than
    // returned.
    if (password.empty()) throw CredentialError("mail_password_protected 解密后为空");
    return password;
  }
  if (!configured.clear_text) throw CredentialError("配置文件中没有邮箱密码 (mail_password)");
  return password_text(*configured.clear_text);
}

std::string protected_password_refusal(const CredentialError& error) {
  // Where the host cannot decrypt at all, encrypting again would not help, so the advice is the
  // clear-text key.
  if (!secret_protection_available()) {
    return fmt::format("错误：{}；请在这里改用 mail_password，程序退出", error.what());
  }
  return fmt::format(
      "错误：{}；加密的密码只能由加密它的 Windows 账户在同一台电脑上解密：请以运行计划任务的账户运行 "
      "orvane-replay --protect-password，用它输出的一行替换配置文件中的 mail_password_protected，程序退出",
      error.what());
}

}  // namespace orvane
