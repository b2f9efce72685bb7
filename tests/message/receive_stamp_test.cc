/*
 * Checks how a Received header becomes a stamp such as 20240115_103045. find_receive_date picks
 * out a date by its shape, and receive_datetime_prefix_from turns such a date into the stamp, with
 * simpler formats and then the local clock as fallbacks. The stamp alone does not tell which
 * branch made it, so the tests create a LogCapture before the call and compare the logged lines as
 * well.
 */
#include "message/receive_stamp.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "message/date/date_time.h"
#include "support/log_capture.h"

namespace orvane {
namespace {

using Lines = std::vector<std::string>;

// The shape needs no word boundary at either end: "Monday," yields "day, 15 Jan ..." because three
// letters before the comma are enough, and "+08001" is cut after four zone digits.
TEST(FindReceiveDate, LeftmostDateOfTheFixedShape) {
  struct Case {
    const char* header;
    const char* expected;  // nullptr: no date
  };
  const Case cases[] = {
      {"from mx.example.com by mail.example.net with ESMTPS id 1a2b;\r\n\tMon, 15 Jan 2024 10:30:45 +0800 (CST)",
       "Mon, 15 Jan 2024 10:30:45 +0800"},
      {"by mx; Monday, 15 Jan 2024 10:30:45 +0800", "day, 15 Jan 2024 10:30:45 +0800"},
      {"by mx; Tue, 2 Jan 2024 01:02:03 -0000", "Tue, 2 Jan 2024 01:02:03 -0000"},
      {"by mx; Mon, 15 Jan\r\n 2024 10:30:45 +0800", "Mon, 15 Jan\r\n 2024 10:30:45 +0800"},
      {"by mx; Mon,\t15\tJan\t2024\t10:30:45\t+0800", "Mon,\t15\tJan\t2024\t10:30:45\t+0800"},
      {"Mon, 15 Jan 2024 10:30:45 +0800; Tue, 16 Jan 2024 11:00:00 +0000", "Mon, 15 Jan 2024 10:30:45 +0800"},
      {"by mx; Mon, 15 Jan 2024 10:30:45 +08001", "Mon, 15 Jan 2024 10:30:45 +0800"},
      {"from h\xC3\xA9te \xFF\xFE by mx; Mon, 15 Jan 2024 10:30:45 +0800", "Mon, 15 Jan 2024 10:30:45 +0800"},
      {"by mx; Xyz, 99 Abc 0000 99:99:99 +9999", "Xyz, 99 Abc 0000 99:99:99 +9999"},  // the shape only
      {"by mx; 15 Jan 2024 10:30:45 +0800", nullptr},                                 // no weekday
      {"by mx; Mon, 15 Jan 2024 10:30:45 GMT", nullptr},                              // zone name
      {"by mx; Mon, 15 Jan 2024 9:30:45 +0800", nullptr},                             // one-digit hour
      {"by mx; Mon, 15 Jan 2024 10:30 +0800", nullptr},                               // no seconds
      {"by mx; Mon,15 Jan 2024 10:30:45 +0800", nullptr},                             // no space after the comma
      {"by mx; Mon, 115 Jan 2024 10:30:45 +0800", nullptr},                           // three-digit day
      {"by mx; Mon, 15 Jan 24 10:30:45 +0800", nullptr},                              // two-digit year
      {"by mx; Mon,\xC2\xA0"
       "15 Jan 2024 10:30:45 +0800",
       nullptr},                                                                  // no-break space
      {"by mx; Mon, \xEF\xBC\x91\xEF\xBC\x95 Jan 2024 10:30:45 +0800", nullptr},  // fullwidth digits
      {"by mx; Mon, 15 Jan 2024 10:30:45 +080", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    const std::optional<std::string_view> date = find_receive_date(c.header);
    // A string_view must not be built from a null pointer, so the rows without a date need a
    // branch of their own.
    if (c.expected == nullptr) {
      EXPECT_EQ(date, std::nullopt);
    } else {
      EXPECT_EQ(date, std::optional<std::string_view>(c.expected));
    }
  }
}

TEST(ReceiveDatetimePrefix, StampOfTheWrittenDate) {
  test_support::LogCapture capture;
  EXPECT_EQ(
      receive_datetime_prefix_from("from mx.example.com by mail.example.net; Mon, 15 Jan 2024 10:30:45 +0800 (CST)"),
      "20240115_103045");
  // Comparing the whole list also fixes the order of the stages: date found, parse begun, parse
  // done, stamp made. The "(CST)" behind the zone is not part of the date.
  EXPECT_EQ(capture.lines(), (Lines{
                                 "从Received字段提取到接收时间: Mon, 15 Jan 2024 10:30:45 +0800",
                                 "开始解析邮件日期: Mon, 15 Jan 2024 10:30:45 +0800",
                                 "使用RFC 5322解析器成功解析日期: 2024-01-15 10:30:45+08:00",
                                 "邮件接收日期时间前缀: 20240115_103045",
                             }));
}

// The zone never moves the stamp: it shows the time as written.
TEST(ReceiveDatetimePrefix, ZoneDoesNotChangeTheStamp) {
  struct Case {
    const char* header;
    const char* stamp;
    const char* parsed_line;  // the line that reports the parsed value
  };
  // The first row is 11:29:59 on 16 January in UTC, yet its stamp stays 20240115_235959. A zone of
  // -0000 parses to a value without an offset, and the year 999 is padded to four digits.
  const Case cases[] = {
      {"by mx; Mon, 15 Jan 2024 23:59:59 -1130", "20240115_235959",
       "使用RFC 5322解析器成功解析日期: 2024-01-15 23:59:59-11:30"},
      {"by mx; Mon, 15 Jan 2024 23:59:59 -0000", "20240115_235959",
       "使用RFC 5322解析器成功解析日期: 2024-01-15 23:59:59"},
      {"by mx; Mon, 15 Jan 2024 23:59:59 +1400", "20240115_235959",
       "使用RFC 5322解析器成功解析日期: 2024-01-15 23:59:59+14:00"},
      {"by mx; Monday, 15 Jan 2024 10:30:45 +0800", "20240115_103045",
       "使用RFC 5322解析器成功解析日期: 2024-01-15 10:30:45+08:00"},
      {"by mx; Fri, 09 Feb 0999 10:30:45 +0800", "09990209_103045",
       "使用RFC 5322解析器成功解析日期: 0999-02-09 10:30:45+08:00"},
      // A zone of 24 hours fails the first reader; the first format reads the
      // rest.
      {"by mx; Mon, 15 Jan 2024 10:30:45 +2400", "20240115_103045",
       "使用格式 '%a, %d %b %Y %H:%M:%S' 成功解析日期: 2024-01-15 10:30:45"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    test_support::LogCapture capture;
    EXPECT_EQ(receive_datetime_prefix_from(c.header), c.stamp);
    const Lines lines = capture.lines();
    // size() is unsigned, so with fewer than two lines the index below would wrap around. The
    // assertion ends the test before that.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], c.parsed_line);
    EXPECT_EQ(lines.back(), std::string("邮件接收日期时间前缀: ") + c.stamp);
  }
}

TEST(ReceiveDatetimePrefix, OffsetOfADayFallsBackToTheFirstFormat) {
  test_support::LogCapture capture;
  EXPECT_EQ(receive_datetime_prefix_from("by mx; Mon, 15 Jan 2024 10:30:45 +2400"), "20240115_103045");
  const Lines lines = capture.lines();
  // The six lines are: date found, parse begun, first reader failed, text cleaned, format matched,
  // stamp made. The cleaning drops the zone, which leaves the first format just the date and time
  // to read.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_TRUE(lines[2].starts_with("RFC 5322解析器解析失败: ")) << lines[2];
  EXPECT_EQ(lines[3], "清理后的日期字符串: Mon, 15 Jan 2024 10:30:45");
}

// The date is logged as written, its fold shown as escapes on one line.
TEST(ReceiveDatetimePrefix, FoldedDateKeepsItsLineBreakInTheLog) {
  test_support::LogCapture capture;
  EXPECT_EQ(receive_datetime_prefix_from("by mx; Mon, 15 Jan 2024\r\n 10:30:45 +0800"), "20240115_103045");
  // In the raw string literal \r\n is four visible characters, not a line break, which is how the
  // log has to show the fold.
  EXPECT_EQ(capture.lines().front(), R"(从Received字段提取到接收时间: Mon, 15 Jan 2024\r\n 10:30:45 +0800)");
}

// Without a date the stamp is the local time, which lies between two stamps
// taken around the call.
TEST(ReceiveDatetimePrefix, LocalTimeWithoutADate) {
  struct Case {
    const char* name;
    std::optional<std::string_view> header;
    Lines first_lines;
  };
  // An empty header is logged like a missing one. The line about a failed extraction appears when
  // there is text to search but no date in it.
  const Case cases[] = {
      {"no header", std::nullopt, {"使用当前时间作为接收时间"}},
      {"empty header", "", {"使用当前时间作为接收时间"}},
      {"no date of the shape",
       "by mx; 15 Jan 2024 10:30:45 GMT",
       {"未能从Received字段提取到有效的日期时间", "使用当前时间作为接收时间"}},
      {"folded value without a date",
       "from a\r\n\tby b",
       {"未能从Received字段提取到有效的日期时间", "使用当前时间作为接收时间"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::LogCapture capture;
    // Stamps have the fixed form YYYYMMDD_HHMMSS, so comparing them as strings compares the times.
    // Both bounds are needed because the second may change during the call.
    const std::string before = format_stamp(current_local_date_time());
    const std::string stamp = receive_datetime_prefix_from(c.header);
    const std::string after = format_stamp(current_local_date_time());
    EXPECT_EQ(stamp.size(), 15u);
    EXPECT_LE(before, stamp);
    EXPECT_LE(stamp, after);
    Lines expected = c.first_lines;
    expected.push_back("邮件接收日期时间前缀: " + stamp);
    // The capture also ran during the two clock readings, so this full match relies on
    // current_local_date_time and format_stamp logging nothing.
    EXPECT_EQ(capture.lines(), expected);
  }
}

TEST(ReceiveDatetimePrefix, NoRealDateGivesTheLocalTime) {
  test_support::LogCapture capture;
  const std::string before = format_stamp(current_local_date_time());
  // 31 February has the right shape and is extracted, but it is no real day, so the parsing
  // methods fail and the clock is used. This path logs its own message, unlike a header without a
  // date.
  const std::string stamp = receive_datetime_prefix_from("by mx; Mon, 31 Feb 2024 10:30:45 +0800");
  const std::string after = format_stamp(current_local_date_time());
  EXPECT_LE(before, stamp);
  EXPECT_LE(stamp, after);
  const Lines lines = capture.lines();
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_TRUE(lines[9].starts_with("所有日期解析方法都失败，使用当前时间: ")) << lines[9];
  EXPECT_EQ(lines[10], "邮件接收日期时间前缀: " + stamp);
}

}  // namespace
}  // namespace orvane
