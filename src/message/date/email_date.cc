#include "message/date/email_date.h"

#include <array>
#include <string>

#include <fmt/format.h>

#include "log/run_log.h"
#include "log/visible_text.h"
#include "message/date/date_format.h"
#include "message/date/rfc5322_date.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace orvane {
namespace {

constexpr std::array<std::string_view, 5> kFallbackFormats = {"%a, %d %b %Y %H:%M:%S", "%d %b %Y %H:%M:%S",
                                                              "%Y-%m-%d %H:%M:%S", "%a, %d %b %Y", "%d %b %Y"};

std::size_t skip_spaces(std::string_view text, std::size_t pos) {
  while (pos < text.size()) {
    std::size_t next = pos;
    const auto c = next_code_point(text, next);
    if (!c || !is_unicode_space(*c)) break;
    pos = next;
  }
  return pos;
}

// Position after four decimal digits starting at `pos`, or nullopt.
std::optional<std::size_t> after_four_digits(std::string_view text, std::size_t pos) {
  for (int i = 0; i < 4; ++i) {
    if (pos >= text.size()) return std::nullopt;
    const auto c = next_code_point(text, pos);
    if (!c || !is_decimal_digit(*c)) return std::nullopt;
  }
  return pos;
}

// Copies the text, leaving out each leftmost match of a removal that may
// begin with white space: where no match starts behind a run of spaces, none
// starts inside it either, so the run is kept whole. `match_end` gives the
// end of a removal whose first non-space character is at the position given,
// or nullopt.
template <typename MatchEnd>
std::string remove_matches(std::string_view text, MatchEnd match_end) {
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = skip_spaces(text, pos);
    if (start < text.size()) {
      if (const std::optional<std::size_t> end = match_end(start)) {
        pos = *end;
        continue;
      }
    }
    std::size_t next = start;
    if (next < text.size()) next_code_point(text, next);
    out.append(text.substr(pos, next - pos));
    pos = next;
  }
  return out;
}

}  // namespace

std::string strip_comments_and_zone(std::string_view text) {
  // "(CST)" goes, "()" stays.
  const std::string without_comments = remove_matches(text, [&](std::size_t at) -> std::optional<std::size_t> {
    if (text[at] != '(') return std::nullopt;
    const std::size_t close = text.find(')', at + 1);
    if (close == std::string_view::npos || close == at + 1) return std::nullopt;
    return close + 1;
  });
  const std::string_view rest = without_comments;
  // The zone and whatever follows it on its line.
  return remove_matches(rest, [&](std::size_t at) -> std::optional<std::size_t> {
    if (rest[at] != '+' && rest[at] != '-') return std::nullopt;
    const std::optional<std::size_t> digits_end = after_four_digits(rest, at + 1);
    if (!digits_end) return std::nullopt;
    return std::min(rest.find('\n', *digits_end), rest.size());
  });
}

DateTime parse_email_date(std::string_view text) {
  try {
    if (text.empty()) {
      log_message("邮件日期为空，使用当前时间");
      return current_local_date_time();
    }
    log_message(fmt::format("开始解析邮件日期: {}", mail_text(text)));
    try {
      const DateTime value = parse_rfc5322_date(text);
      log_message(fmt::format("使用RFC 5322解析器成功解析日期: {}", format_date_time(value)));
      return value;
    } catch (const std::exception& e) {
      // A date parser's reason quotes the message's date: shown as mail text.
      log_message(fmt::format("RFC 5322解析器解析失败: {}，尝试其他方法", mail_text(e.what())));
    }

    const std::string cleaned = strip_comments_and_zone(text);
    log_message(fmt::format("清理后的日期字符串: {}", mail_text(cleaned)));
    const std::string_view trimmed = trim_unicode_space(cleaned);
    for (const std::string_view format : kFallbackFormats) {
      try {
        const DateTime value = parse_date_with_format(trimmed, format);
        log_message(fmt::format("使用格式 '{}' 成功解析日期: {}", format, format_date_time(value)));
        return value;
      } catch (const DateParseError& e) {
        log_message(fmt::format("格式 '{}' 解析失败: {}", format, mail_text(e.what())));
      }
    }
    const DateTime now = current_local_date_time();
    log_failure(fmt::format("所有日期解析方法都失败，使用当前时间: {}", format_date_time(now)));
    return now;
  } catch (const std::exception& e) {
    const DateTime now = current_local_date_time();
    log_failure(fmt::format("解析邮件日期时出错: {}，使用当前时间: {}", e.what(), format_date_time(now)));
    return now;
  }
}

}  // namespace orvane
