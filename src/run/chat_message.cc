#include "run/chat_message.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "auth/access_token.h"
#include "auth/outside_json.h"
#include "log/visible_text.h"
#include "platform/secrets.h"
#include "text/base64.h"
#include "text/replace.h"

namespace orvane {
namespace {

using Json = nlohmann::json;

// WeCom refuses a text over 2048 bytes; DingTalk and Feishu take far more,
// but an alert that long is no longer read in a chat.
constexpr std::size_t kWecomTextLimit = 2048;
constexpr std::size_t kTextLimit = 4000;
constexpr std::string_view kCutNote = "\n…（已截断，详见运行日志）";

std::string_view level_word(EventLevel level) { return level == EventLevel::error ? "错误" : "警告"; }

std::string_view level_field(EventLevel level) { return level == EventLevel::error ? "error" : "warning"; }

std::string ids_text(const std::vector<EventId>& ids) {
  std::string text;
  for (const EventId id : ids) {
    text += fmt::format("{}{}", text.empty() ? "" : "、", static_cast<std::uint32_t>(id));
  }
  return text;
}

// The body of the message without its headline and place lines.
std::string notice_body(const AlertNotice& notice) {
  if (notice.entry) return replace_all(notice.entry->text, "\r\n", "\n");
  return fmt::format("此前报告的问题（事件 {}）已不再出现：本次处理正常完成。", ids_text(notice.recovered));
}

// `text` cut to at most `limit` bytes on a whole character, with a note.
std::string cut_to(std::string text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t keep = limit - kCutNote.size();
  // Back to the start of a character: continuation bytes are 10xxxxxx.
  while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
  text.resize(keep);
  return text + std::string(kCutNote);
}

std::int64_t seconds_of(std::chrono::system_clock::time_point now) {
  return std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
}

std::string utc_text(std::chrono::system_clock::time_point now) {
  using namespace std::chrono;
  const auto day = floor<days>(now);
  const year_month_day date{day};
  const hh_mm_ss since_midnight{floor<seconds>(now - day)};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                     since_midnight.hours().count(), since_midnight.minutes().count(),
                     since_midnight.seconds().count());
}

std::string with_query(const std::string& url, std::string_view query) {
  return fmt::format("{}{}{}", url, url.find('?') == std::string::npos ? '?' : '&', query);
}

std::string answer_message(const Json& answer, const char* key) {
  const auto it = answer.find(key);
  if (it == answer.end() || !it->is_string()) return {};
  return visible_text(it->get<std::string>(), 200);
}

}  // namespace

std::string alert_text(AlertKind kind, const AlertNotice& notice) {
  const std::string headline = notice.entry ? fmt::format("orvane {}（事件 {}）", level_word(notice.entry->level),
                                                          static_cast<std::uint32_t>(notice.entry->id))
                                            : std::string("orvane 恢复正常");
  const std::string tail =
      fmt::format("\n主机: {}\n工作文件夹: {}\n时间: {}", notice.host, notice.folder, notice.local_time);
  const std::size_t limit = kind == AlertKind::wecom ? kWecomTextLimit : kTextLimit;
  // The place lines are what a reader of a shared group needs most: the
  // entry's text gives way to them.
  const std::size_t room = limit > headline.size() + tail.size() + 1 ? limit - headline.size() - tail.size() - 1 : 0;
  return headline + "\n" + cut_to(notice_body(notice), room) + tail;
}

ChatRequest chat_request(AlertKind kind, const std::string& webhook_url, const std::string& secret,
                         const AlertNotice& notice, std::chrono::system_clock::time_point now) {
  ChatRequest request{webhook_url, {}};
  switch (kind) {
    case AlertKind::wecom:
      request.body = Json{{"msgtype", "text"}, {"text", {{"content", alert_text(kind, notice)}}}}.dump();
      break;
    case AlertKind::dingtalk: {
      request.body = Json{{"msgtype", "text"}, {"text", {{"content", alert_text(kind, notice)}}}}.dump();
      if (!secret.empty()) {
        // Milliseconds; the robot refuses a time more than an hour off.
        const std::string timestamp =
            std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count());
        const std::string sign = encode_base64(hmac_sha256(secret, timestamp + "\n" + secret));
        request.url = with_query(webhook_url, fmt::format("timestamp={}&sign={}", timestamp, form_encoded(sign)));
      }
      break;
    }
    case AlertKind::feishu: {
      Json body;
      if (!secret.empty()) {
        // Seconds; the text signed is the key, and the message signed is
        // empty, as the robot computes it.
        const std::string timestamp = std::to_string(seconds_of(now));
        body["timestamp"] = timestamp;
        body["sign"] = encode_base64(hmac_sha256(timestamp + "\n" + secret, ""));
      }
      body["msg_type"] = "text";
      body["content"] = {{"text", alert_text(kind, notice)}};
      request.body = body.dump();
      break;
    }
    case AlertKind::generic: {
      Json body;
      if (notice.entry) {
        body["level"] = level_field(notice.entry->level);
        body["id"] = static_cast<std::uint32_t>(notice.entry->id);
      } else {
        body["level"] = "recovered";
        body["id"] = 0;
      }
      body["text"] = notice_body(notice);
      body["host"] = notice.host;
      body["folder"] = notice.folder;
      body["time"] = utc_text(now);
      request.body = body.dump();
      break;
    }
  }
  return request;
}

std::optional<std::string> chat_refusal(AlertKind kind, int status, const std::string& body) {
  if (status < 200 || status > 299) return fmt::format("HTTP 状态 {}", status);
  if (kind == AlertKind::generic) return std::nullopt;
  Json answer;
  try {
    answer = parse_outside_json(body);
  } catch (const OutsideJsonError& e) {
    return fmt::format("回答不是 JSON（{}）", e.what());
  }
  if (!answer.is_object()) return std::string("回答不是 JSON 对象");
  const char* code_key = kind == AlertKind::feishu ? "code" : "errcode";
  const char* message_key = kind == AlertKind::feishu ? "msg" : "errmsg";
  auto code = answer.find(code_key);
  // Feishu's robots answered StatusCode and StatusMessage before they
  // answered code and msg, and still send both.
  if (code == answer.end() && kind == AlertKind::feishu) {
    code = answer.find("StatusCode");
    message_key = "StatusMessage";
  }
  if (code == answer.end() || !code->is_number_integer()) {
    return fmt::format("回答中没有 {}", code_key);
  }
  if (code->get<std::int64_t>() == 0) return std::nullopt;
  const std::string message = answer_message(answer, message_key);
  return fmt::format("{} {}{}{}", code_key, code->get<std::int64_t>(), message.empty() ? "" : ": ", message);
}

}  // namespace orvane
