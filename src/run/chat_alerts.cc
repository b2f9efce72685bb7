#include "run/chat_alerts.h"

#include <exception>

#include <fmt/format.h>

#include "auth/alert_secret.h"
#include "auth/secret_scrub.h"
#include "log/run_log.h"
#include "platform/console.h"
#include "platform/local_time.h"
#include "platform/path.h"
#include "platform/process.h"
#include "text/replace.h"

namespace orvane {
namespace {

bool at_level(EventLevel level, EventLevel lowest) {
  return lowest == EventLevel::warning || level == EventLevel::error;
}

std::string local_time_text() {
  const LocalClockReading now = local_time_now();
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", now.year, now.month, now.day, now.hour, now.minute,
                     now.second);
}

// Shown instead of the address: its host, so that a reader knows which
// robot failed, without the key that the path or the query carries.
std::string shown_address(const std::string& url) {
  const std::size_t host_start = url.find("://") + 3;
  const std::size_t host_end = url.find_first_of("/?#", host_start);
  return url.substr(0, host_end) + "/***";
}

// Robots' keys are long random texts (WeCom's key, DingTalk's
// access_token, Feishu's hook id); shorter parts of an address ("send",
// "hook") are ordinary words that must stay readable.
constexpr std::size_t kShortestAddressKey = 16;

// `text` without the address or any part of it that may be the robot's key:
// the path and query, each query value ("key=...", "access_token=...") and
// each path segment (".../hook/<token>").
std::string without_address(std::string text, const std::string& url) {
  text = replace_all(text, url, shown_address(url));
  const std::size_t host_start = url.find("://") + 3;
  const std::size_t path_start = url.find_first_of("/?#", host_start);
  if (path_start == std::string::npos) return text;
  const std::string tail = url.substr(path_start);
  std::vector<std::string> parts{tail};
  std::size_t start = 0;
  for (std::size_t i = 0; i <= tail.size(); ++i) {
    if (i < tail.size() && std::string_view("/?&#=").find(tail[i]) == std::string_view::npos) continue;
    parts.push_back(tail.substr(start, i - start));
    start = i + 1;
  }
  for (const std::string& part : parts) {
    if (part.size() >= kShortestAddressKey) text = without_secrets(std::move(text), {part});
  }
  return text;
}

}  // namespace

ChatAlerts::ChatAlerts(AlertSettings settings, std::string secret, Seams seams)
    : settings_(std::move(settings)), secret_(std::move(secret)), seams_(std::move(seams)) {}

AlertState& ChatAlerts::state() {
  if (!state_) state_ = read_alert_state(seams_.state_file);
  return *state_;
}

void ChatAlerts::save() {
  try {
    write_alert_state(seams_.state_file, *state_);
  } catch (const std::exception& e) {
    log_failure(
        fmt::format("无法保存提醒状态文件 {}（下次运行可能重复提醒）: {}", path_to_utf8(seams_.state_file), e.what()));
  }
}

void ChatAlerts::tell(const EventEntry& entry) {
  try {
    if (!at_level(entry.level, settings_.level)) return;
    told_this_run_ = true;
    const Clock::time_point now = seams_.now();
    const auto id = static_cast<std::uint32_t>(entry.id);
    if (!state().due(entry.id, now, settings_.repeat_after)) {
      log_message(fmt::format("事件 {} 已发送到{}，问题仍在；静默期（{} 分钟）内不再重复发送", id,
                              alert_kind_name(settings_.kind), settings_.repeat_after.count()));
      return;
    }
    AlertNotice notice{entry, {}, seams_.host, seams_.folder, seams_.local_time()};
    if (!post(notice, fmt::format("事件 {}", id))) return;
    state().outstanding[entry.id] = now;
    save();
  } catch (const std::exception& e) {
    log_failure(fmt::format("发送提醒时出错: {}", scrubbed(e.what())));
  }
}

void ChatAlerts::finish(bool pass_completed) {
  try {
    if (!pass_completed || told_this_run_ || state().outstanding.empty()) return;
    std::vector<EventId> gone;
    for (const auto& [id, sent] : state().outstanding) gone.push_back(id);
    AlertNotice notice{std::nullopt, gone, seams_.host, seams_.folder, seams_.local_time()};
    // Kept until it went: the next clean pass tries again.
    if (!post(notice, "恢复正常消息")) return;
    state().outstanding.clear();
    save();
  } catch (const std::exception& e) {
    log_failure(fmt::format("发送提醒时出错: {}", scrubbed(e.what())));
  }
}

// The address carries the robot's key, and a transport's failure text
// names the address; an answer may echo the secret.
std::string ChatAlerts::scrubbed(std::string text) const {
  return without_secrets(without_address(std::move(text), settings_.webhook_url), {secret_});
}

bool ChatAlerts::post(const AlertNotice& notice, std::string_view what) {
  const std::string_view robot = alert_kind_name(settings_.kind);
  std::optional<std::string> failure;
  std::string signed_url;
  try {
    const ChatRequest request = chat_request(settings_.kind, settings_.webhook_url, secret_, notice, seams_.now());
    signed_url = request.url;
    // Ctrl+C ends the message, never the waiting for it: the pass is over.
    InterruptScope interrupt_scope;
    const HttpsResponse response = seams_.post(request.url, request.body);
    failure = chat_refusal(settings_.kind, response.status, response.body);
  } catch (const InterruptRequested&) {
    clear_interrupt_request();
    failure = "收到中断信号，未等待发送完成";
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!failure) {
    log_message(fmt::format("已发送到{}: {}", robot, what));
    return true;
  }
  // A signed address is the configured one with the signature after it.
  if (!signed_url.empty()) *failure = replace_all(*failure, signed_url, shown_address(signed_url));
  log_failure(fmt::format("{}发送失败（{}）: {}", robot, what, scrubbed(*failure)));
  return false;
}

std::unique_ptr<ChatAlerts> chat_alerts_for(const Settings& settings) {
  if (!settings.uses_alerts()) return nullptr;
  AlertSettings alerts = settings.alerts();
  std::string secret = alert_signing_secret(alerts);
  ChatAlerts::Seams seams;
  seams.post = [](const std::string& url, const std::string& body) {
    return post_https(url, kJsonContentType, body, kAlertConnectLimit, kAlertLimit);
  };
  seams.now = [] { return ChatAlerts::Clock::now(); };
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::current_path(ec);
  seams.folder = ec ? std::string("（未知）") : path_to_utf8(folder);
  seams.state_file = path_from_utf8(kAlertStateFile);
  seams.host = host_name();
  if (seams.host.empty()) seams.host = "（未知）";
  seams.local_time = local_time_text;
  return std::make_unique<ChatAlerts>(std::move(alerts), std::move(secret), std::move(seams));
}

EventReporter reporter_with_alerts(const EventReporter& report, ChatAlerts* alerts) {
  if (alerts == nullptr) return report;
  return [report, alerts](const EventEntry& entry) {
    std::exception_ptr failed;
    try {
      report(entry);
    } catch (...) {
      failed = std::current_exception();
    }
    alerts->tell(entry);
    if (failed) std::rethrow_exception(failed);
  };
}

}  // namespace orvane
