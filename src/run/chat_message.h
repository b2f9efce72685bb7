#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "config/alert_settings.h"
#include "run/pass_event.h"

// One alert as each chat robot takes it: the request (address and JSON
// body, signed where the robot asks for it) and the robot's verdict on it.
namespace orvane {

// What one message tells: an Event Log entry, or that the problems told
// before are gone.
struct AlertNotice {
  // nullopt for the "恢复正常" message.
  std::optional<EventEntry> entry;
  // For the "恢复正常" message: the ids it reports as gone.
  std::vector<EventId> recovered;
  std::string host;    // the computer's name
  std::string folder;  // the working folder
  // When the pass ended, as the log shows local time: "2026-12-18 16:00:00".
  std::string local_time;
};

struct ChatRequest {
  std::string url;
  std::string body;  // JSON, UTF-8
};

// The text a chat shows: a headline with the level and the id, the entry's
// text (its lines ended by "\n"), then the host, the working folder and the
// time; cut on a whole character to what the robot accepts (WeCom takes
// 2048 bytes).
std::string alert_text(AlertKind kind, const AlertNotice& notice);

// The POST for `notice` to a robot of `kind` at `webhook_url`. `secret`
// (may be "") signs the request of DingTalk (timestamp and sign in the
// query, as its custom robots check) and of Feishu (in the body); `now` is
// the time signed and, for the generic kind, the time field. Throws
// std::runtime_error when the signature cannot be made.
ChatRequest chat_request(AlertKind kind, const std::string& webhook_url, const std::string& secret,
                         const AlertNotice& notice, std::chrono::system_clock::time_point now);

// Why the robot refused the message, in one short line; nullopt when it took
// it. Each robot answers HTTP 200 with a code of its own in JSON ("errcode"
// for WeCom and DingTalk, "code" for Feishu), non-zero for a refusal; the
// generic kind counts any 2xx status as taken.
std::optional<std::string> chat_refusal(AlertKind kind, int status, const std::string& body);

}  // namespace orvane
