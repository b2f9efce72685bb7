/*
 * Tries the configured credentials the way a run would, throws the opened values away and turns a
 * CredentialError into an entry in the returned list. The alert secret is looked at first, then
 * either the OAuth2 settings or the mail password, never both. Other runtime errors add no entry,
 * as they belong to the configuration check. Clear-text warnings appear only where secret
 * protection is available.
 */
#include "auth/credential_check.h"

#include <fmt/format.h>

#include "auth/alert_secret.h"
#include "auth/mail_password.h"
#include "auth/oauth2_credentials.h"
#include "config/config_keys.h"
#include "config/settings.h"
#include "platform/secrets.h"

namespace orvane {

namespace {

// A protected signing secret is opened as the run would open it; the
// alerts' other faults are the configuration check's.
std::vector<ConfigProblem> alert_secret_problems(const Settings& settings) {
  if (!settings.uses_alerts()) return {};
  // Declared outside the try because the clear-text check after it still reads the kind and both
  // secrets.
  AlertSettings alerts;
  try {
    alerts = settings.alerts();
    alert_signing_secret(alerts);
  } catch (const CredentialError& e) {
    const std::string remedy =
        secret_protection_available()
            ? "只有加密它的 Windows 账户能在同一台电脑上解密；若计划任务用另一个账户运行，请以那个账户运行 "
              "orvane-replay --protect-alert-secret 重新生成"
            : "请在这里改用 alerts.secret";
    return {{ConfigProblem::Severity::error, fmt::format("\"{}\" 的 \"{}\"", kAlertsKey, kAlertsSecretProtectedKey),
             fmt::format("{}；运行会以状态 1 结束。{}", e.what(), remedy)}};
  } catch (const std::runtime_error&) {
    // Leaves early, so the clear-text check never judges alerts that failed to load.
    return {};
  }
  // A plain secret draws no warning when a protected one takes precedence over it or when this
  // kind of alert does not sign.
  if (secret_protection_available() && !alerts.secret.empty() && alerts.secret_protected.empty() &&
      alert_kind_signs(alerts.kind)) {
    return {{ConfigProblem::Severity::warning, fmt::format("\"{}\" 的 \"{}\"", kAlertsKey, kAlertsSecretKey),
             "签名密钥以明文保存；可以用 orvane-replay --protect-alert-secret 把它加密成 secret_protected"
             "（只有运行计划任务的账户能解密）"}};
  }
  return {};
}

}  // namespace

std::vector<ConfigProblem> check_credentials(const Settings& settings) {
  if (!settings.is_object()) return {};
  std::vector<ConfigProblem> problems = alert_secret_problems(settings);
  if (settings.uses_oauth2()) {
    // No password is used; a protected client secret is tried as the run
    // would (the settings' other faults are the configuration check's).
    try {
      // Only whether it throws matters; the settings it returns are dropped.
      oauth2_settings(settings);
    } catch (const CredentialError& e) {
      problems.push_back({ConfigProblem::Severity::error,
                          fmt::format("\"{}\" 的 \"{}\"", kOauth2Key, kOauth2ClientSecretProtectedKey),
                          fmt::format("{}；运行会以状态 1 结束", e.what())});
    } catch (const std::runtime_error&) {
    }
    // Ends here even without a problem: a mail password left beside OAuth2 gets neither an error
    // nor a warning.
    return problems;
  }
  const std::string protected_key = fmt::format("\"{}\"", kMailPasswordProtectedKey);
  const PasswordSettings& configured = settings.password();
  if (has_protected_password(settings)) {
    // A refused value is not opened, so no decryption error is added to the refusal. The
    // dereference relies on has_protected_password having found the text.
    if (configured.protected_text->refusal() != nullptr) return problems;
    try {
      mail_password(settings);
    } catch (const CredentialError& e) {
      const std::string remedy =
          secret_protection_available()
              ? "只有加密它的 Windows 账户能在同一台电脑上解密；若计划任务用另一个账户运行，请以那个账户运行 "
                "orvane-replay --protect-password 重新生成"
              : "请在这里改用 mail_password";
      problems.push_back({ConfigProblem::Severity::error, protected_key,
                          fmt::format("{}；运行会以状态 1 结束。{}", e.what(), remedy)});
    }
    // Also skips the warning below for a clear password kept beside the protected one.
    return problems;
  }
  const bool clear_text = configured.clear_text && configured.clear_text->refusal() == nullptr;
  if (secret_protection_available() && clear_text && configured.clear_configured) {
    problems.push_back({ConfigProblem::Severity::warning, fmt::format("\"{}\"", kMailPasswordKey),
                        "密码以明文保存；可以用 orvane-replay --protect-password 把它加密成 "
                        "mail_password_protected（只有运行计划任务的账户能解密）"});
  }
  return problems;
}

}  // namespace orvane
