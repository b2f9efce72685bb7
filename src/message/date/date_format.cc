/*
 * Matches a text against a format in one pass from left to right, without consulting the host's
 * locale. The loop in read() walks the format, while a cursor in the text moves on only past what
 * has matched. Name and number helpers check a field's range as they consume it, and the first
 * mismatch throws, so a caller gets either a complete value or DateParseError. Leftover text and
 * impossible dates can be judged only after the loop.
 */
#include "message/date/date_format.h"

#include <array>
#include <optional>

#include <fmt/format.h>

#include "text/ascii.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace orvane {
namespace {

constexpr std::array<std::string_view, 7> kWeekdays = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                      "jul", "aug", "sep", "oct", "nov", "dec"};

// Good for a single read(), because the cursor is not reset. It holds views, so both strings must
// outlive it.
class FormatReader {
 public:
  FormatReader(std::string_view text, std::string_view format) : text_(text), format_(format) {}

  DateTime read() {
    DateTime value;
    value.utc_offset_minutes = std::nullopt;
    for (std::size_t f = 0; f < format_.size(); ++f) {
      const char c = format_[f];
      if (c == ' ') {
        // One space in the format takes a whole run of white space, but at least one character
        // must be there.
        if (!skip_spaces()) fail("空白");
      } else if (c != '%' || f + 1 == format_.size()) {
        // A "%" that ends the format has no directive letter and is matched as a plain character.
        if (pos_ >= text_.size() || text_[pos_] != c) fail(fmt::format("'{}'", c));
        ++pos_;
      } else {
        switch (format_[++f]) {
          case 'a':
            // The index is dropped, so a weekday that disagrees with the date is accepted.
            name(kWeekdays, "英文星期缩写");
            break;
          case 'b':
            // name() counts from 0, months from 1: "mar" is index 2 and becomes 3.
            value.month = name(kMonths, "英文月份缩写") + 1;
            break;
          case 'd':
            value.day = number(1, 2, 1, 31, "日 (1-31)");
            break;
          case 'm':
            value.month = number(1, 2, 1, 12, "月 (1-12)");
            break;
          case 'Y':
            value.year = number(4, 4, 0, 9999, "四位年份");
            break;
          case 'H':
            value.hour = number(1, 2, 0, 23, "小时 (0-23)");
            break;
          case 'M':
            value.minute = number(1, 2, 0, 59, "分钟 (0-59)");
            break;
          case 'S':
            value.second = number(1, 2, 0, 59, "秒 (0-59)");
            break;
          default:
            throw DateParseError(fmt::format("不支持的格式指令: %{}", format_[f]));
        }
      }
    }
    if (pos_ < text_.size()) {
      throw DateParseError(fmt::format("'{}' 末尾有多余内容: '{}'", text_, text_.substr(pos_)));
    }
    // The range checks take each field alone: "31 Feb 2024" passes them and is refused only here,
    // as is the year 0000.
    if (!is_real_date(value.year, value.month, value.day)) {
      throw DateParseError(fmt::format("日期不存在: {:04}-{:02}-{:02}", value.year, value.month, value.day));
    }
    return value;
  }

 private:
  // The position is counted from 1 in code points, not bytes, so it stays right after Chinese
  // text. Being noreturn lets name() end in a call to it without a return.
  [[noreturn]] void fail(std::string_view expected) const {
    throw DateParseError(fmt::format("'{}' 与格式不符: 第 {} 个字符处应为{}", text_,
                                     code_point_count(text_.substr(0, pos_)) + 1, expected));
  }

  bool skip_spaces() {
    const std::size_t start = pos_;
    while (pos_ < text_.size()) {
      std::size_t next = pos_;
      // The decoder advances a copy, so a character that is not white space stays unread.
      const auto c = next_code_point(text_, next);
      if (!c || !is_unicode_space(*c)) break;
      pos_ = next;
    }
    return pos_ > start;
  }

  template <std::size_t N>
  int name(const std::array<std::string_view, N>& names, std::string_view what) {
    for (std::size_t i = 0; i < N; ++i) {
      const std::string_view candidate = names[i];
      // The cursor never passes the end of the text, so this subtraction cannot wrap around.
      if (text_.size() - pos_ < candidate.size()) continue;
      bool same = true;
      for (std::size_t k = 0; k < candidate.size(); ++k) same = same && ascii_lower(text_[pos_ + k]) == candidate[k];
      if (same) {
        pos_ += candidate.size();
        return static_cast<int>(i);
      }
    }
    fail(what);
  }

  int number(std::size_t min_digits, std::size_t max_digits, int low, int high, std::string_view what) {
    std::size_t length = 0;
    int value = 0;
    // Takes as many digits as allowed: with %Y, "20245" gives 2024 and leaves "5" for the next
    // piece of the format.
    while (length < max_digits && pos_ + length < text_.size() && is_ascii_digit(text_[pos_ + length])) {
      value = value * 10 + (text_[pos_ + length] - '0');
      ++length;
    }
    // Checked before the cursor moves, so the error names the place where the number starts.
    if (length < min_digits || value < low || value > high) fail(what);
    pos_ += length;
    return value;
  }

  std::string_view text_;
  std::string_view format_;
  std::size_t pos_ = 0;
};

}  // namespace

DateTime parse_date_with_format(std::string_view text, std::string_view format) {
  return FormatReader(text, format).read();
}

}  // namespace orvane
