#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "config/config_document.h"
#include "platform/event_log.h"

namespace orvane {

// The chat tools whose robots take the run's alerts, each in its own message
// format; `generic` posts a plain JSON object for any other receiver.
enum class AlertKind { wecom, dingtalk, feishu, generic };

// The `alerts` object of the configuration, checked.
struct AlertSettings {
  // An https address; it carries the robot's key, so no text shows it.
  std::string webhook_url;
  AlertKind kind = AlertKind::generic;
  std::string secret;  // "" when none is configured
  // The text of secret_protected, still protected; "" when absent. The
  // run's alert sender opens it (auth/protected_secret.h).
  std::string secret_protected;
  // The lowest level sent: a warning sends both levels.
  EventLevel level = EventLevel::warning;
  std::chrono::minutes repeat_after{kDefaultRepeatAfter};

  // A problem that stays is said again after half a working day: often
  // enough that a morning's failure is not forgotten by the afternoon, and
  // a task started every 15 minutes sends one message, not sixteen.
  static constexpr std::chrono::hours kDefaultRepeatAfter{4};
};

// Whether the configuration asks for alerts: an `alerts` key whose value is
// true by the truth rule ("alerts": null switches them off).
bool uses_alerts(const ConfigDocument& config);

// Reads and checks the `alerts` object. Throws std::runtime_error with one
// Chinese sentence that names the key and what to write instead: not an
// object, a missing or non-https webhook_url, a missing or unknown kind, an
// unknown level, repeat_after_hours not a number above 0 and at most a
// month, a key of the wrong type. The address and the secret are never in
// the text.
AlertSettings read_alert_settings(const ConfigDocument& config);

// As the log and the messages name a kind: "钉钉机器人".
std::string_view alert_kind_name(AlertKind kind);

// Whether the kind signs its messages with `secret` (DingTalk, Feishu).
bool alert_kind_signs(AlertKind kind);

}  // namespace orvane
