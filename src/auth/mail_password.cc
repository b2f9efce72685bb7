#include "auth/mail_password.h"

#include <fmt/format.h>

#include "auth/protected_secret.h"
#include "config/config_keys.h"
#include "platform/secrets.h"

namespace orvane {
namespace {

// The protected key counts when it is there and true; null or "" leave the
// choice to mail_password.
const ConfigDocument* protected_password(const ConfigDocument& config) {
  const ConfigDocument* value = find_key(config, kMailPasswordProtectedKey);
  return value != nullptr && counts_as_true(*value) ? value : nullptr;
}

}  // namespace

bool has_protected_password(const ConfigDocument& config) { return protected_password(config) != nullptr; }

bool has_configured_password(const ConfigDocument& config) {
  return protected_password(config) != nullptr || config_flag(config, kMailPasswordKey, false);
}

std::string mail_password(const ConfigDocument& config) {
  if (const ConfigDocument* value = protected_password(config)) {
    if (!kMailPasswordProtectedType.holds(*value)) {
      throw CredentialError(
          fmt::format("mail_password_protected {}", wrong_type_text(kMailPasswordProtectedType, *value)));
    }
    std::string password;
    try {
      password = unprotect_config_secret(value->get_ref<const std::string&>(), kMailPasswordPurpose);
    } catch (const SecretProtectionError& e) {
      throw CredentialError(fmt::format("无法解密 mail_password_protected: {}", e.what()));
    }
    if (password.empty()) throw CredentialError("mail_password_protected 解密后为空");
    return password;
  }
  const ConfigDocument* value = find_key(config, kMailPasswordKey);
  if (value == nullptr) throw CredentialError("配置文件中没有邮箱密码 (mail_password)");
  if (!kMailPasswordType.holds(*value)) {
    throw CredentialError(fmt::format("邮箱密码 (mail_password) 不是文本，而是 {}", value->type_name()));
  }
  return value->get<std::string>();
}

std::string protected_password_refusal(const CredentialError& error) {
  if (!secret_protection_available()) {
    return fmt::format("错误：{}；请在这里改用 mail_password，程序退出", error.what());
  }
  return fmt::format(
      "错误：{}；加密的密码只能由加密它的 Windows 账户在同一台电脑上解密：请以运行计划任务的账户运行 "
      "orvane-replay --protect-password，用它输出的一行替换配置文件中的 mail_password_protected，程序退出",
      error.what());
}

}  // namespace orvane
