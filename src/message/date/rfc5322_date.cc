/*
 * Reads a mail date in two stages: the text is first cut into words, which drops white space and
 * comments, and the words are then taken strictly in the order day, month, year, time, zone. A
 * small reader for each field throws DateParseError for a word it cannot take. The words are views
 * into the caller's text, but the result holds only numbers and does not depend on it. Whether the
 * day exists is checked last, when year, month and day are all known.
 */
#include "message/date/rfc5322_date.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "text/ascii.h"

namespace orvane {
namespace {

bool is_folding_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// An empty word is not a number. Callers run this before to_int(), which does not check its
// characters.
bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!is_ascii_digit(c)) return false;
  }
  return true;
}

// Has no overflow check: the callers pass at most four digits.
int to_int(std::string_view digits) {
  int value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  return value;
}

// The words of the text: white space and comments separate them, and a
// comma is a word of its own.
std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char c = text[pos];
    if (is_folding_space(c)) {
      ++pos;
    } else if (c == '(') {
      // The loop starts on the opening parenthesis itself, so the depth goes to 1 at once.
      // Comments nest: "(a (b) c)" runs through 1, 2, 1, 0 and ends at the last parenthesis.
      int depth = 0;
      for (; pos < text.size(); ++pos) {
        if (text[pos] == '\\') {
          // A backslash takes the next character with it, so "\)" does not close the comment. At
          // the end of the text this can step past the last character, which the test after the
          // loop covers with ">=".
          ++pos;
        } else if (text[pos] == '(') {
          ++depth;
        } else if (text[pos] == ')' && --depth == 0) {
          break;
        }
      }
      if (pos >= text.size()) throw DateParseError("注释没有结束的括号");
      // Steps over the closing parenthesis that ended the loop.
      ++pos;
    } else if (c == ',') {
      words.push_back(text.substr(pos++, 1));
    } else {
      const std::size_t start = pos;
      while (pos < text.size() && !is_folding_space(text[pos]) && text[pos] != '(' && text[pos] != ',') ++pos;
      // An opening parenthesis or a comma also ends a word, so "15(x)Jan" gives "15" and "Jan".
      words.push_back(text.substr(start, pos - start));
    }
  }
  return words;
}

int read_month(std::string_view word) {
  static constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                               "jul", "aug", "sep", "oct", "nov", "dec"};
  for (std::size_t i = 0; i < kMonths.size(); ++i) {
    // The whole word must match, so "January" is refused.
    if (equals_ignoring_ascii_case(word, kMonths[i])) return static_cast<int>(i) + 1;
  }
  throw DateParseError(fmt::format("不是英文月份名: '{}'", word));
}

int read_year(std::string_view word) {
  if (!all_digits(word) || word.size() < 2 || word.size() > 4)
    throw DateParseError(fmt::format("无效的年份: '{}'", word));
  const int year = to_int(word);
  // Obsolete short years: 00-49 are 2000-2049, 50-99 and three digits count
  // from 1900.
  if (word.size() == 2) return year < 50 ? 2000 + year : 1900 + year;
  // "124" becomes 2024 and "099" becomes 1999.
  if (word.size() == 3) return 1900 + year;
  return year;
}

struct TimeOfDay {
  int hour, minute, second;
};

TimeOfDay read_time(std::string_view word) {
  const auto invalid = [&] { return DateParseError(fmt::format("无效的时间: '{}'", word)); };
  // Only "HH:MM" and "HH:MM:SS" fit, so "9:05" is refused for its length. Settling the length
  // first keeps the fixed positions used below inside the word.
  const bool with_seconds = word.size() == 8;
  if (word.size() != 5 && !with_seconds) throw invalid();
  if (word[2] != ':' || (with_seconds && word[5] != ':')) throw invalid();
  const std::string_view hour = word.substr(0, 2), minute = word.substr(3, 2);
  // A time without seconds counts as second 0 and passes through the same checks.
  const std::string_view second = with_seconds ? word.substr(6, 2) : std::string_view("00");
  if (!all_digits(hour) || !all_digits(minute) || !all_digits(second)) throw invalid();
  const TimeOfDay time{to_int(hour), to_int(minute), to_int(second)};
  if (time.hour > 23 || time.minute > 59 || time.second > 59) {
    throw DateParseError(fmt::format("时间超出范围: {}", word));
  }
  return time;
}

// Minutes east of UTC, or nullopt for "-0000" and zones of unknown meaning.
std::optional<int> read_zone(std::string_view word) {
  if (word.size() == 5 && (word[0] == '+' || word[0] == '-') && all_digits(word.substr(1))) {
    // "+0800" gives 8 * 60 + 0 = 480 and "-0530" gives -330.
    const int minutes = to_int(word.substr(1, 2)) * 60 + to_int(word.substr(3, 2));
    if (minutes >= 24 * 60) throw DateParseError(fmt::format("时区偏移达到或超过24小时: {}", word));
    // "+0000" is a known offset of 0, whereas "-0000" means that the offset is unknown.
    if (word[0] == '-') return minutes == 0 ? std::nullopt : std::optional<int>(-minutes);
    return minutes;
  }
  struct NamedZone {
    std::string_view name;
    int hours;
  };
  static constexpr std::array<NamedZone, 10> kNamed = {{{"UT", 0},
                                                        {"GMT", 0},
                                                        {"EST", -5},
                                                        {"EDT", -4},
                                                        {"CST", -6},
                                                        {"CDT", -5},
                                                        {"MST", -7},
                                                        {"MDT", -6},
                                                        {"PST", -8},
                                                        {"PDT", -7}}};
  // Must come before the test for letters below, which would turn these names into an unknown
  // offset too.
  for (const NamedZone& zone : kNamed) {
    if (equals_ignoring_ascii_case(word, zone.name)) return zone.hours * 60;
  }
  bool alphabetic = !word.empty();
  for (char c : word) alphabetic = alphabetic && is_ascii_letter(c);
  // Military letters and other names carry no reliable meaning; mail
  // software reads them as "-0000".
  if (alphabetic) return std::nullopt;
  throw DateParseError(fmt::format("无效的时区: '{}'", word));
}

}  // namespace

DateTime parse_rfc5322_date(std::string_view text) {
  std::vector<std::string_view> words = split_words(text);
  std::size_t next = 0;
  // Only a comma marks the weekday: in "Mon 15 Jan 2024 ..." the word "Mon" is taken for the day
  // and refused.
  if (words.size() >= 2 && words[1] == ",") next = 2;  // the weekday, whatever it says
  const auto take = [&](std::string_view field) {
    // Names the missing field in the error, and keeps a short text from reading past the last
    // word.
    if (next >= words.size()) throw DateParseError(fmt::format("日期不完整: 缺少{}", field));
    return words[next++];
  };

  const std::string_view day_word = take("日");
  if (!all_digits(day_word) || day_word.size() > 2) throw DateParseError(fmt::format("无效的日: '{}'", day_word));
  DateTime value;
  value.day = to_int(day_word);
  value.month = read_month(take("月份"));
  value.year = read_year(take("年份"));
  const TimeOfDay time = read_time(take("时间"));
  value.hour = time.hour;
  value.minute = time.minute;
  value.second = time.second;
  value.utc_offset_minutes = read_zone(take("时区"));
  // A comment after the zone, as in "+0800 (CST)", was already dropped by split_words() and does
  // not count as extra text.
  if (next < words.size()) throw DateParseError(fmt::format("时区之后有多余内容: '{}'", words[next]));
  // Catches what the field readers let through, such as day 0, 31 Feb or the year 0000.
  if (!is_real_date(value.year, value.month, value.day)) {
    throw DateParseError(fmt::format("日期不存在: {:04}-{:02}-{:02}", value.year, value.month, value.day));
  }
  return value;
}

}  // namespace orvane
