/*
 * Reads the `alerts` object into AlertSettings and stops at the first fault. Each value is either
 * accepted into its field or turned into an exception by refuse, so a caller that gets a result
 * holds a complete one. The address comes first, then the kind, the secrets, the lowest level and
 * the repeat time; text values pass through text_at, which treats null like an absent key.
 */
#include "config/alert_settings.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <fmt/format.h>

#include "config/config_keys.h"

namespace orvane {
namespace {

// A month: longer, and the quiet period would hide a problem for good.
constexpr double kLongestRepeatHours = 24.0 * 31;

// Being noreturn, it ends the branch it is called in: code behind a check may rely on that check,
// such as the dereference of `object` after the null test.
[[noreturn]] void refuse(std::string_view text) { throw std::runtime_error(fmt::format("提醒配置错误: {}", text)); }

std::string key_name(std::string_view key) { return fmt::format("alerts.{}", key); }

// The text at `key`, or "" when absent or null; refuses another type. The
// value is never quoted: two of the keys hold secrets.
std::string text_at(const ConfigDocument& object, std::string_view key) {
  const ConfigDocument* value = find_key(object, key);
  if (value == nullptr || value->is_null()) return {};
  // The message names the key and the types only, which keeps a secret put under the wrong key out
  // of it.
  if (!kAlertsTextType.holds(*value)) {
    refuse(fmt::format("{} {}", key_name(key), wrong_type_text(kAlertsTextType, *value)));
  }
  return value->get<std::string>();
}

// Whether `url` is https:// followed by a host. Compared without regard to
// case, as the scheme is.
bool is_https_address(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  // The bare scheme is refused here, which also guarantees that the character read after the loop
  // exists.
  if (url.size() <= kScheme.size()) return false;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    const char c = url[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != kScheme[i]) return false;
  }
  const char first = url[kScheme.size()];
  return first != '/' && first != '?' && first != '#';
}

bool has_control_or_space(std::string_view text) {
  for (const char c : text) {
    // The cast matters where char is signed: the bytes of a UTF-8 character would be negative
    // there and pass for control characters.
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return true;
  }
  return false;
}

}  // namespace

bool uses_alerts(const ConfigDocument& config) {
  const ConfigDocument* value = find_key(config, kAlertsKey);
  return value != nullptr && counts_as_true(*value);
}

// `generic` leaves the switch for the last return, which also answers for a value outside the
// enumerators. With no default label, a compiler can warn when a new kind is not handled.
std::string_view alert_kind_name(AlertKind kind) {
  switch (kind) {
    case AlertKind::wecom:
      return "企业微信机器人";
    case AlertKind::dingtalk:
      return "钉钉机器人";
    case AlertKind::feishu:
      return "飞书机器人";
    case AlertKind::generic:
      break;
  }
  return "webhook";
}

bool alert_kind_signs(AlertKind kind) { return kind == AlertKind::dingtalk || kind == AlertKind::feishu; }

AlertSettings read_alert_settings(const ConfigDocument& config) {
  const ConfigDocument* object = find_key(config, kAlertsKey);
  // The same test as uses_alerts, so a caller that asks there first does not meet this refusal.
  if (object == nullptr || !counts_as_true(*object)) refuse("配置文件中没有 alerts");
  if (!kAlertsType.holds(*object)) refuse(fmt::format("alerts {}", wrong_type_text(kAlertsType, *object)));

  AlertSettings settings;
  settings.webhook_url = text_at(*object, kAlertsWebhookUrlKey);
  if (settings.webhook_url.empty()) refuse("缺少 alerts.webhook_url（在群里添加机器人时得到的 webhook 地址）");
  // The robot's key travels in the address: over plain http anyone on the
  // way could read it and post to the group.
  if (!is_https_address(settings.webhook_url)) {
    refuse("alerts.webhook_url 必须是 https:// 开头的地址（机器人的密钥在地址中传送，不能不加密）");
  }
  if (has_control_or_space(settings.webhook_url)) {
    refuse("alerts.webhook_url 中有空格或控制字符（复制地址时可能带上了换行或空格）");
  }

  // Kinds are compared exactly, so "WeCom" is refused. Unlike the address, an unknown kind is no
  // secret and is quoted in the message.
  const std::string kind = text_at(*object, kAlertsKindKey);
  if (kind == "wecom") {
    settings.kind = AlertKind::wecom;
  } else if (kind == "dingtalk") {
    settings.kind = AlertKind::dingtalk;
  } else if (kind == "feishu") {
    settings.kind = AlertKind::feishu;
  } else if (kind == "generic") {
    settings.kind = AlertKind::generic;
  } else if (kind.empty()) {
    refuse("缺少 alerts.kind（应为 \"wecom\"、\"dingtalk\"、\"feishu\" 或 \"generic\"）");
  } else {
    refuse(fmt::format("alerts.kind \"{}\" 无法识别（应为 \"wecom\"、\"dingtalk\"、\"feishu\" 或 \"generic\"）", kind));
  }

  // Both are taken as they stand, even for a kind that does not sign or when both are set;
  // check_alerts in the configuration check warns about those cases.
  settings.secret = text_at(*object, kAlertsSecretKey);
  settings.secret_protected = text_at(*object, kAlertsSecretProtectedKey);

  const std::string level = text_at(*object, kAlertsLevelKey);
  if (level.empty() || level == "warning") {
    settings.level = EventLevel::warning;
  } else if (level == "error") {
    settings.level = EventLevel::error;
  } else {
    refuse(fmt::format("alerts.level \"{}\" 无法识别（应为 \"warning\" 或 \"error\"）", level));
  }

  // Absent or null keeps the default of four hours.
  if (const ConfigDocument* hours = find_key(*object, kAlertsRepeatAfterHoursKey); hours && !hours->is_null()) {
    if (!kAlertsHoursType.holds(*hours)) {
      refuse(fmt::format("{} {}", key_name(kAlertsRepeatAfterHoursKey), wrong_type_text(kAlertsHoursType, *hours)));
    }
    const double value = hours->get<double>();
    // Written as a negated comparison so that NaN, for which every ordering test is false, is
    // refused too. The upper limit of 744 hours is itself allowed.
    if (!(value > 0) || value > kLongestRepeatHours || !std::isfinite(value)) {
      refuse(fmt::format("{} 应为大于 0、不超过 {} 的小时数，实际为 {}", key_name(kAlertsRepeatAfterHoursKey),
                         kLongestRepeatHours, hours->dump()));
    }
    // Kept in whole minutes, rounded, and at least one: 0.5 hours give 30 minutes, while 0.001
    // hours would round to 0 and become 1.
    settings.repeat_after = std::chrono::minutes(std::max<long long>(1, std::llround(value * 60)));
  }
  return settings;
}

}  // namespace orvane
