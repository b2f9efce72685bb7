#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "config/alert_settings.h"
#include "config/settings.h"
#include "platform/https_request.h"
#include "run/alert_state.h"
#include "run/chat_message.h"
#include "run/pass_event.h"

namespace orvane {

// How long one message may take: connecting at most kAlertConnectLimit, the
// whole exchange at most kAlertLimit. A pass sends at most two messages (its
// entry and a reminder), so alerts add at most a few seconds to a pass
// whose robot does not answer.
inline constexpr std::chrono::seconds kAlertConnectLimit{3};
inline constexpr std::chrono::seconds kAlertLimit{5};

// Sends a run's Event Log entries to the configured chat robot, remembering
// in the working folder what was told (see run/alert_state.h). Nothing here
// fails outward or changes the run's exit status: a message that cannot go
// costs one log line, and the address and the secret are in no text.
class ChatAlerts {
 public:
  using Clock = std::chrono::system_clock;
  // The HTTPS POST of a JSON body; the real one is post_https.
  using Poster = std::function<HttpsResponse(const std::string& url, const std::string& body)>;

  struct Seams {
    Poster post;
    std::function<Clock::time_point()> now;
    std::filesystem::path state_file;
    std::string host;
    std::string folder;
    std::function<std::string()> local_time;
  };

  // `secret` is the signing secret in clear ("" for none).
  ChatAlerts(AlertSettings settings, std::string secret, Seams seams);

  // Sends `entry` when its level is at least the configured one and it is
  // not a problem already told within the quiet period. Usable as an
  // EventReporter: it never throws (Ctrl+C while a message goes only ends
  // that message).
  void tell(const EventEntry& entry);

  // The end of the run: a pass that went through with nothing told at the
  // configured level, after problems were told, sends one "恢复正常".
  void finish(bool pass_completed);

 private:
  bool post(const AlertNotice& notice, std::string_view what);
  AlertState& state();
  std::string scrubbed(std::string text) const;
  void save();

  AlertSettings settings_;
  std::string secret_;
  Seams seams_;
  std::optional<AlertState> state_;
  bool told_this_run_ = false;
};

// The alerts of `settings`, sending with post_https from the working
// folder; nullptr when the configuration has none. Throws CredentialError
// when secret_protected cannot be opened, and std::runtime_error as
// Settings::alerts does.
std::unique_ptr<ChatAlerts> chat_alerts_for(const Settings& settings);

// `report` and then the chat: both see every entry. A report that throws
// still lets the chat have the entry, then the failure goes on.
EventReporter reporter_with_alerts(const EventReporter& report, ChatAlerts* alerts);

}  // namespace orvane
