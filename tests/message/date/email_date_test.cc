/*
 * Pins down how a mail date becomes a DateTime, first stage by stage and then as a whole.
 * parse_email_date tries the strict RFC 5322 parser, then strips comments and zone and tries five
 * fixed formats in order, and falls back to the local clock when all of them fail. The stages
 * refuse a text by throwing DateParseError, whereas the whole chain still returns a date. Its log
 * lines show which stages ran, so the later tests check their number and order as well as the
 * result.
 */
#include "message/date/email_date.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "message/date/date_format.h"
#include "message/date/date_time.h"
#include "message/date/rfc5322_date.h"
#include "support/log_capture.h"

namespace orvane {
namespace {

using Lines = std::vector<std::string>;

// Shortens the expected values: microseconds are 0 and the offset is in minutes east of UTC, so
// +08:00 is 480 and -11:30 is -690. Leaving the offset out means that no zone is known, which does
// not compare equal to an offset of 0.
DateTime at(int year, int month, int day, int hour, int minute, int second, std::optional<int> offset = std::nullopt) {
  return {year, month, day, hour, minute, second, 0, offset};
}

TEST(FormatDateTime, TextFormAndStamp) {
  struct Case {
    DateTime value;
    const char* text;
    const char* stamp;
  };
  // The offset is written only when it is known, so 0 gives +00:00 and nullopt gives nothing.
  // Microseconds appear only when they are not zero, as six digits: 7 becomes .000007. The stamp
  // leaves out both, and the year is padded to four digits in either form.
  const Case cases[] = {
      {at(2024, 1, 15, 10, 30, 45), "2024-01-15 10:30:45", "20240115_103045"},
      {at(2024, 1, 15, 10, 30, 45, 480), "2024-01-15 10:30:45+08:00", "20240115_103045"},
      {at(2024, 1, 15, 23, 59, 59, -690), "2024-01-15 23:59:59-11:30", "20240115_235959"},
      {at(2024, 1, 15, 0, 0, 0, 0), "2024-01-15 00:00:00+00:00", "20240115_000000"},
      {{2024, 1, 5, 3, 4, 5, 7, std::nullopt}, "2024-01-05 03:04:05.000007", "20240105_030405"},
      {at(999, 12, 31, 1, 2, 3), "0999-12-31 01:02:03", "09991231_010203"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(format_date_time(c.value), c.text);
    EXPECT_EQ(format_stamp(c.value), c.stamp);
  }
}

TEST(ParseRfc5322Date, KeepsWrittenFieldsAndOffset) {
  struct Case {
    const char* text;
    DateTime expected;
  };
  // The clock fields stay as written and are not shifted to UTC. -0000 and Z give no offset, while
  // +0000 and GMT give 0. Short years are widened: 24 becomes 2024, 99 becomes 1999, and the
  // three-digit 124 is added to 1900, giving 2024. Offset minutes may pass 59, so +0099 is 99.
  const Case cases[] = {
      {"Mon, 15 Jan 2024 10:30:45 +0800", at(2024, 1, 15, 10, 30, 45, 480)},
      {"day, 15 Jan 2024 10:30:45 +0800", at(2024, 1, 15, 10, 30, 45, 480)},  // weekday not checked
      {"Fri, 15 jAN 2024 23:59:59 -1130", at(2024, 1, 15, 23, 59, 59, -690)},
      {"Mon, 15 Jan 2024 10:30:45 -0000", at(2024, 1, 15, 10, 30, 45)},
      {"Mon, 15 Jan 2024 10:30:45 +0000", at(2024, 1, 15, 10, 30, 45, 0)},
      {"Mon, 15 Jan 2024 10:30:45 +2359", at(2024, 1, 15, 10, 30, 45, 1439)},
      {"Mon, 15 Jan 2024 10:30:45 +0099", at(2024, 1, 15, 10, 30, 45, 99)},
      {"Thu, 29 Feb 2024 00:00:00 +0100", at(2024, 2, 29, 0, 0, 0, 60)},
      {"Tue, 29 Feb 2000 12:00:00 +0100", at(2000, 2, 29, 12, 0, 0, 60)},
      {"Mon,\r\n 5 Jan 2024\r\n\t10:30:45 +0800", at(2024, 1, 5, 10, 30, 45, 480)},
      {"Mon, 15 Jan 0999 10:30:45 +0800", at(999, 1, 15, 10, 30, 45, 480)},
      // Obsolete and other forms a Received header cannot hand over.
      {"15 Jan 2024 10:30:45 +0800 (CST)", at(2024, 1, 15, 10, 30, 45, 480)},
      {"15 Jan 24 10:30 GMT", at(2024, 1, 15, 10, 30, 0, 0)},
      {"15 Jan 99 10:30:45 EST", at(1999, 1, 15, 10, 30, 45, -300)},
      {"15 Jan 124 10:30:45 pdt", at(2024, 1, 15, 10, 30, 45, -420)},
      {"15 Jan 2024 10:30:45 Z", at(2024, 1, 15, 10, 30, 45)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_rfc5322_date(c.text), c.expected);
  }
}

TEST(ParseRfc5322Date, RefusesWhatIsNoRealDate) {
  // The offset is bounded by its total, not by its minutes: +2360 is 23 * 60 + 60 = 1440, a full
  // day, and is refused just like +2400, while +2359 above still passes with 1439. The hour needs
  // two digits here, unlike in the fallback formats below.
  const char* const texts[] = {
      "",
      "Mon, 31 Feb 2024 10:30:45 +0800",
      "Thu, 29 Feb 2023 10:30:45 +0800",
      "Mon, 15 Jan 2024 10:30:60 +0800",  // leap second
      "Mon, 15 Jan 2024 24:00:00 +0800",
      "Mon, 15 Jan 2024 10:60:00 +0800",
      "Mon, 0 Jan 2024 10:30:45 +0800",
      "Mon, 32 Jan 2024 10:30:45 +0800",
      "Mon, 15 Foo 2024 10:30:45 +0800",
      "Mon, 15 January 2024 10:30:45 +0800",
      "Mon, 15 Jan 0000 10:30:45 +0800",
      "Mon, 15 Jan 2024 10:30:45 +2400",
      "Mon, 15 Jan 2024 10:30:45 +2360",
      "Mon, 15 Jan 2024 10:30:45",
      "Mon, 15 Jan 2024 10:30:45 +0800 extra",
      "Mon, 15 Jan 2024 10:30:45 +0800 (unclosed",
      "Mon 15 Jan 2024 10:30:45 +0800",
      "Mon, 15 Jan 2024 9:30:45 +0800",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    EXPECT_THROW(parse_rfc5322_date(text), DateParseError);
  }
}

TEST(ParseDateWithFormat, ReadsTheFallbackFormats) {
  struct Case {
    const char* format;
    const char* text;
    std::optional<DateTime> expected;  // nullopt: refused
  };
  // The format must use up the whole text, which keeps a date-only format from accepting a date
  // with a time and dropping the time. A space in the format stands for one or more white space
  // characters, so "Mon,15" fails. %d takes one or two digits and %Y exactly four. Fields the
  // format lacks are 0, hence midnight. 2100 is no leap year, being divisible by 100 but not by
  // 400.
  const Case cases[] = {
      {"%a, %d %b %Y %H:%M:%S", "Mon, 15 Jan 2024 10:30:45", at(2024, 1, 15, 10, 30, 45)},
      {"%d %b %Y %H:%M:%S", "15 Jan 2024 10:30:45", at(2024, 1, 15, 10, 30, 45)},
      {"%Y-%m-%d %H:%M:%S", "2024-01-15 10:30:45", at(2024, 1, 15, 10, 30, 45)},
      {"%a, %d %b %Y", "Mon, 15 Jan 2024", at(2024, 1, 15, 0, 0, 0)},
      {"%d %b %Y", "15 Jan 2024", at(2024, 1, 15, 0, 0, 0)},
      {"%a, %d %b %Y %H:%M:%S", "fRI, 5 jan 2024 9:3:7", at(2024, 1, 5, 9, 3, 7)},  // any case, weekday unchecked
      {"%d %b %Y %H:%M:%S", "15 \t Jan\r\n2024  10:30:45", at(2024, 1, 15, 10, 30, 45)},
      {"%d %b %Y", "15\u3000Jan 2024", at(2024, 1, 15, 0, 0, 0)},  // Unicode white space
      {"%Y-%m-%d %H:%M:%S", "2024-1-5 0:00:00", at(2024, 1, 5, 0, 0, 0)},
      {"%Y-%m-%d %H:%M:%S", "0999-12-31 23:59:59", at(999, 12, 31, 23, 59, 59)},
      {"%a, %d %b %Y", "Monday, 15 Jan 2024", std::nullopt},
      {"%a, %d %b %Y", "Mon,15 Jan 2024", std::nullopt},
      {"%d %b %Y", "15 Jan 2024 10:30:45", std::nullopt},
      {"%d %b %Y", "15 Jan 24", std::nullopt},
      {"%d %b %Y", "15 Jan 20245", std::nullopt},
      {"%d %b %Y", "31 Feb 2024", std::nullopt},
      {"%d %b %Y", "29 Feb 2100", std::nullopt},
      {"%d %b %Y", "0 Jan 2024", std::nullopt},
      {"%d %b %Y", "123 Jan 2024", std::nullopt},
      {"%d %b %Y", "15 Jan 0000", std::nullopt},
      {"%d %b %Y %H:%M:%S", "15 Jan 2024 10:30:60", std::nullopt},
      {"%d %b %Y %H:%M:%S", "15 Jan 2024 24:00:00", std::nullopt},
      {"%Y-%m-%d %H:%M:%S", "2024-13-01 00:00:00", std::nullopt},
      {"%d %b %Y", "", std::nullopt},
      {"%d %b %Y", "１５ Jan 2024", std::nullopt},  // fullwidth digits are no day
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " <- " + c.text);
    if (c.expected) {
      EXPECT_EQ(parse_date_with_format(c.text, c.format), *c.expected);
    } else {
      EXPECT_THROW(parse_date_with_format(c.text, c.format), DateParseError);
    }
  }
}

TEST(StripCommentsAndZone, CutsCommentsThenTheZoneLine) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // A comment runs from a "(" to the first ")" and needs something between them, so "()" stays. It
  // goes with the white space before it but not after it, which leaves two spaces after "2024" in
  // the third case. A zone is a sign and four digits; it takes the white space before it, line
  // breaks included, and the rest of its line, but not the closing \n. The "-01-" of an ISO date
  // has too few digits to count.
  const Case cases[] = {
      {"Mon, 15 Jan 2024 10:30:45 +0800 (CST)", "Mon, 15 Jan 2024 10:30:45"},
      {"Mon, 15 Jan 2024 10:30:45 +2400", "Mon, 15 Jan 2024 10:30:45"},
      {"15 Jan 2024 (note)  10:30:45", "15 Jan 2024  10:30:45"},
      {"a () b (x) c", "a () b c"},
      {"a ((x) b", "a b"},
      {"a (open", "a (open"},
      {"10:30:45 +0800 tail\r\nnext -0100 x", "10:30:45\nnext"},
      {"10:30:45\r\n +0800", "10:30:45"},
      {"2024-01-15 10:30:45", "2024-01-15 10:30:45"},
      {"x +080 y", "x +080 y"},
      // A sign or a short zone at the very end: the digits must lie inside
      // the text (a read past its end shows in the sanitizer build).
      {"x +080", "x +080"},
      {"x -", "x -"},
      {"-S)-", "-S)-"},
      {"x+0800", "x"},
      {"x -０８００ y", "x"},  // any decimal digits
      {"  lead ", "  lead "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(strip_comments_and_zone(c.text), c.expected);
  }
}

// The local time in a log line ("... 2024-01-15 10:30:45.123456") lies
// between two readings of the clock taken around the call.
void expect_now_in_line(const std::string& line, std::string_view prefix, const std::string& before,
                        const std::string& after) {
  // A failed ASSERT leaves only this helper, not the calling test, but it keeps substr from
  // running on a line shorter than the prefix.
  ASSERT_TRUE(line.starts_with(prefix)) << line;
  const std::string time = line.substr(prefix.size());
  // Comparing as text gives time order because the fields are zero-padded and run from year down
  // to microsecond.
  EXPECT_LE(before, time);
  EXPECT_LE(time, after);
}

TEST(ParseEmailDate, FallsBackThroughTheFormats) {
  test_support::LogCapture capture;
  EXPECT_EQ(parse_email_date("15 Jan 2024 10:30:45 (no zone)"), at(2024, 1, 15, 10, 30, 45));
  const Lines lines = capture.lines();
  // Three opening lines, one failed format and the success make five. The ASSERT guards the
  // indexing below.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "开始解析邮件日期: 15 Jan 2024 10:30:45 (no zone)");
  EXPECT_EQ(lines[1], "RFC 5322解析器解析失败: 日期不完整: 缺少时区，尝试其他方法");
  EXPECT_EQ(lines[2], "清理后的日期字符串: 15 Jan 2024 10:30:45");
  EXPECT_TRUE(lines[3].starts_with("格式 '%a, %d %b %Y %H:%M:%S' 解析失败: ")) << lines[3];
  EXPECT_EQ(lines[4], "使用格式 '%d %b %Y %H:%M:%S' 成功解析日期: 2024-01-15 10:30:45");
}

TEST(ParseEmailDate, DateOnlyFormats) {
  test_support::LogCapture capture;
  EXPECT_EQ(parse_email_date("  15 Jan 2024  "), at(2024, 1, 15, 0, 0, 0));
  const Lines lines = capture.lines();
  // Three opening lines, four failed formats and the success of the last one.
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[2], "清理后的日期字符串:   15 Jan 2024  ");  // logged before trimming
  EXPECT_EQ(lines[7], "使用格式 '%d %b %Y' 成功解析日期: 2024-01-15 00:00:00");
}

TEST(ParseEmailDate, EmptyTextIsTheLocalTime) {
  test_support::LogCapture capture;
  // The clock moves on during the call, so the result is held between two readings instead of
  // being compared with one.
  const std::string before = format_date_time(current_local_date_time());
  const DateTime now = parse_email_date("");
  const std::string after = format_date_time(current_local_date_time());
  EXPECT_EQ(now.utc_offset_minutes, std::nullopt);
  EXPECT_LE(before, format_date_time(now));
  EXPECT_LE(format_date_time(now), after);
  EXPECT_EQ(capture.lines(), Lines{"邮件日期为空，使用当前时间"});
}

// No real date: the first stage and all five formats fail, one line each,
// and the local time is used.
TEST(ParseEmailDate, NoRealDateGivesTheLocalTime) {
  const char* const texts[] = {
      "Mon, 31 Feb 2024 10:30:45 +0800",
      "Mon, 15 Jan 2024 10:30:60 +0800",
      "Mon, 15 Foo 2024 10:30:45 +0800",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    test_support::LogCapture capture;
    const std::string before = format_date_time(current_local_date_time());
    const DateTime now = parse_email_date(text);
    const std::string after = format_date_time(current_local_date_time());
    EXPECT_EQ(now.utc_offset_minutes, std::nullopt);
    const Lines lines = capture.lines();
    // Three opening lines, five failed formats and the closing line with the time used.
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0], std::string("开始解析邮件日期: ") + text);
    EXPECT_TRUE(lines[1].starts_with("RFC 5322解析器解析失败: ")) << lines[1];
    EXPECT_TRUE(lines[1].ends_with("，尝试其他方法")) << lines[1];
    // In the order they are tried, so that formats[i] belongs to lines[3 + i].
    const char* const formats[] = {"%a, %d %b %Y %H:%M:%S", "%d %b %Y %H:%M:%S", "%Y-%m-%d %H:%M:%S", "%a, %d %b %Y",
                                   "%d %b %Y"};
    for (int i = 0; i < 5; ++i) {
      EXPECT_TRUE(lines[3 + i].starts_with(std::string("格式 '") + formats[i] + "' 解析失败: ")) << lines[3 + i];
    }
    expect_now_in_line(lines[8], "所有日期解析方法都失败，使用当前时间: ", before, after);
    // The logged time must be the very one returned, so a second clock reading for the log would
    // fail here. The first ": " ends the prefix, as the colons inside the time have no space after
    // them.
    EXPECT_EQ(format_date_time(now), lines[8].substr(lines[8].find(": ") + 2));
  }
}

}  // namespace
}  // namespace orvane
