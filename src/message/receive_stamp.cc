/*
 * Turns the first Received header into a date and time prefix. The header is scanned from left to
 * right, with a new matcher for each start position tried, and the first stretch shaped like a
 * date goes to the e-mail date parser; when there is none, the local clock is used. Matching
 * checks shape and not ranges, so "99 Xyz" passes here as day and month.
 */
#include "message/receive_stamp.h"

#include <fmt/format.h>

#include "log/run_log.h"
#include "log/visible_text.h"
#include "message/date/date_time.h"
#include "message/date/email_date.h"
#include "text/ascii.h"

namespace orvane {
namespace {

bool is_fold_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A matcher for one start position. Each piece is followed by a piece that
// cannot begin with what it consumes, so taking the longest run never needs
// to be undone.
class DateMatcher {
 public:
  DateMatcher(std::string_view text, std::size_t start) : text_(text), pos_(start) {}

  // End of the date that starts here, or nullopt.
  std::optional<std::size_t> match() {
    // The chain stops at the first piece that fails and leaves pos_ where it got to, so a matcher
    // serves for one call only.
    const bool matched = run(is_ascii_letter, 3, 3) && literal(',') && spaces() && run(is_ascii_digit, 1, 2) &&
                         spaces() && run(is_ascii_letter, 3, 3) && spaces() && run(is_ascii_digit, 4, 4) && spaces() &&
                         run(is_ascii_digit, 2, 2) && literal(':') && run(is_ascii_digit, 2, 2) && literal(':') &&
                         run(is_ascii_digit, 2, 2) && spaces() && sign() && run(is_ascii_digit, 4, 4);
    return matched ? std::optional<std::size_t>(pos_) : std::nullopt;
  }

 private:
  bool run(bool (*accepts)(char), std::size_t min, std::size_t max) {
    std::size_t length = 0;
    while (length < max && pos_ + length < text_.size() && accepts(text_[pos_ + length])) ++length;
    pos_ += length;
    return length >= min;
  }
  bool spaces() { return run(is_fold_space, 1, text_.size()); }
  bool literal(char c) {
    if (pos_ >= text_.size() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }
  // A failed literal() does not move pos_, so the minus is tried at the same character as the
  // plus.
  bool sign() { return literal('+') || literal('-'); }

  std::string_view text_;
  std::size_t pos_;
};

}  // namespace

std::optional<std::string_view> find_receive_date(std::string_view received) {
  // A start inside a word counts too: "Monday, 15 Jan 2024 10:30:45 +0800" matches from "day,",
  // because exactly three letters must stand before the comma. The result is a view into
  // `received`.
  for (std::size_t start = 0; start < received.size(); ++start) {
    if (const auto end = DateMatcher(received, start).match()) return received.substr(start, *end - start);
  }
  return std::nullopt;
}

std::string receive_datetime_prefix_from(std::optional<std::string_view> first_received) {
  std::optional<std::string_view> date_text;
  const std::string_view received = first_received.value_or("");
  // An absent and an empty header are treated alike: both go straight to the clock without the
  // line about a failed extraction.
  if (!received.empty()) {
    date_text = find_receive_date(received);
    if (date_text) {
      log_message(fmt::format("从Received字段提取到接收时间: {}", mail_text(*date_text)));
    } else {
      log_message("未能从Received字段提取到有效的日期时间");
    }
  }
  DateTime received_at;
  if (date_text) {
    received_at = parse_email_date(*date_text);
  } else {
    received_at = current_local_date_time();
    log_message("使用当前时间作为接收时间");
  }
  const std::string stamp = format_stamp(received_at);
  log_message(fmt::format("邮件接收日期时间前缀: {}", stamp));
  return stamp;
}

std::string receive_datetime_prefix(const ParsedMessage& message) {
  return receive_datetime_prefix_from(message.root().header("Received"));
}

}  // namespace orvane
