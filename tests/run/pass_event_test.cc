/*
 * Pins down which ends of a run produce an Event Log entry, and with what level, id and exact
 * text. Small helpers build a PassSummary, pass_event turns it into an optional EventEntry, and
 * the tests compare that with what is expected. Texts are compared whole, so the order of their
 * parts is fixed here too: headline, counts, fallbacks, reason, failure lines, log file. The last
 * test does not call pass_event but reads the message source file for the ids used.
 */
#include "run/pass_event.h"

#include <optional>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace orvane {
namespace {

constexpr const char* kLog = "C:\\orvane\\work\\orvane.log";

// The leading flag tells the two kinds of fallback apart: false here, true in emergency() below.
// The first number counts messages and the second files, so backup(target, 2, 3) is reported as 3
// attachments of 2 messages.
SweepTally::Fallback backup(std::string target, std::size_t messages, std::size_t files) {
  return {false, std::move(target), "C:\\orvane\\work\\attachments_backup", messages, files};
}

// An empty target means that no folder was configured; the entry then prints a fixed phrase where
// the path would stand.
SweepTally::Fallback emergency(std::string target, std::size_t messages, std::size_t files) {
  return {true, std::move(target), "C:\\orvane\\work\\attachments_emergency", messages, files};
}

// The defaults let a row name only what matters to it. The log file is set to kLog here; a test
// that needs another path, or none, changes it on the result.
PassSummary summary(PassEnd end, SweepTally sweep = {}, std::vector<std::string> failures = {},
                    std::string reason = {}) {
  // From here to the end of the body the name means the local and no longer the function. A caller
  // that builds its summary with this helper needs another name for it, such as the s used below.
  PassSummary summary;
  summary.end = end;
  summary.sweep = std::move(sweep);
  summary.failure_lines = std::move(failures);
  summary.log_file = std::string(kLog);
  summary.reason = std::move(reason);
  return summary;
}

struct Expected {
  // In the table, a run that could not start or finish its work is an error, while one that
  // completed or was interrupted with something left for a person is a warning.
  EventLevel level;
  EventId id;
  const char* text;
};

// Which runs need a person, which entry each gets, and what it says. A clean
// pass, an interrupted one without trouble and a start that found another
// pass running write nothing.
TEST(PassEvent, OneEntryForEveryRunThatNeedsAPerson) {
  struct Case {
    const char* name;
    // The braces fill SweepTally by position, so a field added in the middle would shift the
    // values of these rows. {3, 1, {}, 1, "处理失败", 3} reads as three unread messages, one left
    // unseen, no fallbacks, and one set aside in that folder after three failed tries.
    PassSummary summary;
    // Empty means that pass_event must return no entry at all.
    std::optional<Expected> expected;
  };
  // Several troubles still make one entry, and the gravest gives the id: set aside goes before
  // left unseen, left unseen before backup, and emergency before backup. The text tells them all:
  // with 2 messages left unseen and one file in the backup folder, the id is messages_left_unseen
  // and each trouble has its line. Failure lines alone raise nothing, as the second row shows;
  // they are only quoted in an entry that is due for another reason.
  const Case cases[] = {
      {"clean pass", summary(PassEnd::completed, {3, 0, {}}), std::nullopt},
      {"clean pass with failure words in its log", summary(PassEnd::completed, {}, {"所有日期解析方法都失败"}),
       std::nullopt},
      {"interrupted without trouble", summary(PassEnd::interrupted, {2, 0, {}}), std::nullopt},
      {"another pass running", summary(PassEnd::mailbox_busy, {}, {"x 失败"}), std::nullopt},
      {"configuration unusable",
       summary(PassEnd::configuration_unusable, {}, {"错误：配置文件中缺少邮箱密码 (mail_password)，程序退出"}),
       Expected{EventLevel::error, EventId::configuration_unusable,
                "orvane 未能开始处理邮件：配置文件无法使用。\r\n"
                "运行日志中最先记录的问题:\r\n"
                "  错误：配置文件中缺少邮箱密码 (mail_password)，程序退出\r\n"
                "运行日志: C:\\orvane\\work\\orvane.log"}},
      {"configuration file missing, told on standard error only",
       summary(PassEnd::configuration_unusable, {}, {}, "配置文件: [C:\\orvane\\email_config.json] 不存在"),
       Expected{EventLevel::error, EventId::configuration_unusable,
                "orvane 未能开始处理邮件：配置文件无法使用。\r\n"
                "原因: 配置文件: [C:\\orvane\\email_config.json] 不存在\r\n"
                "运行日志: C:\\orvane\\work\\orvane.log"}},
      {"run log cannot be opened", summary(PassEnd::log_unavailable, {}, {}, "Permission denied"),
       Expected{EventLevel::error, EventId::log_unavailable,
                "orvane 未能开始处理邮件：无法打开运行日志。\r\n"
                "原因: Permission denied\r\n"
                "运行日志: C:\\orvane\\work\\orvane.log"}},
      {"command line refused",
       summary(PassEnd::arguments_refused, {},
               {"错误：不接受命令行参数 \"/run\"；本程序不带参数运行（计划任务操作的“添加参数”应为空），程序退出"}),
       Expected{EventLevel::error, EventId::arguments_refused,
                "orvane 未能开始处理邮件：启动时带有它不接受的命令行参数。\r\n"
                "运行日志中最先记录的问题:\r\n"
                "  错误：不接受命令行参数 \"/run\"；本程序不带参数运行（计划任务操作的“添加参数”应为空），程序退出\r\n"
                "运行日志: C:\\orvane\\work\\orvane.log"}},
      {"no connection",
       summary(PassEnd::no_connection, {},
               {"连接邮箱失败: LOGIN 被拒绝: [AUTHENTICATIONFAILED]", "邮箱连接失败，程序退出"}),
       Expected{EventLevel::error, EventId::no_connection,
                "orvane 无法连接或登录邮箱，本次没有处理任何邮件。\r\n"
                "运行日志中最先记录的问题:\r\n"
                "  连接邮箱失败: LOGIN 被拒绝: [AUTHENTICATIONFAILED]\r\n"
                "  邮箱连接失败，程序退出\r\n"
                "运行日志: C:\\orvane\\work\\orvane.log"}},
      {"inbox not searchable", summary(PassEnd::inbox_unsearchable, {}, {"搜索邮件失败"}),
       Expected{EventLevel::error, EventId::inbox_unsearchable,
                "orvane 已登录邮箱，但无法打开或搜索收件箱，本次没有处理任何邮件。\r\n"
                "运行日志中最先记录的问题:\r\n"
                "  搜索邮件失败\r\n"
                "运行日志: C:\\orvane\\work\\orvane.log"}},
      // What the sweep had done before it broke off is told with the error.
      {"broke off after a fallback",
       summary(PassEnd::broke_off, {4, 0, {backup("\\\\fs01\\finance", 1, 2)}}, {"邮件处理过程中出错: 连接已断开"}),
       Expected{EventLevel::error, EventId::pass_broke_off,
                "orvane 处理邮件时中途出错，本次处理未完成。\r\n"
                "未读邮件: 4 封\r\n"
                "1 封邮件的 2 个附件无法存入 \\\\fs01\\finance，已存入本地备份目录 "
                "C:\\orvane\\work\\attachments_backup\r\n"
                "运行日志中最先记录的问题:\r\n"
                "  邮件处理过程中出错: 连接已断开\r\n"
                "运行日志: C:\\orvane\\work\\orvane.log"}},
      {"share unusable: backup folder",
       summary(PassEnd::completed, {3, 0, {backup("\\\\fs01\\finance\\in", 2, 3)}},
               {"网络路径写入测试失败: Permission denied", "回退到本地备份目录: C:\\orvane\\work\\attachments_backup"}),
       Expected{EventLevel::warning, EventId::files_in_backup,
                "orvane 已处理完收件箱，但有需要处理的问题。\r\n"
                "未读邮件: 3 封\r\n"
                "2 封邮件的 3 个附件无法存入 \\\\fs01\\finance\\in，已存入本地备份目录 "
                "C:\\orvane\\work\\attachments_backup\r\n"
                "运行日志中最先记录的问题:\r\n"
                "  网络路径写入测试失败: Permission denied\r\n"
                "  回退到本地备份目录: C:\\orvane\\work\\attachments_backup\r\n"
                "运行日志: C:\\orvane\\work\\orvane.log"}},
      {"no folder configured: emergency folder", summary(PassEnd::completed, {1, 0, {emergency("", 1, 1)}}),
       Expected{EventLevel::warning, EventId::files_in_emergency,
                "orvane 已处理完收件箱，但有需要处理的问题。\r\n"
                "未读邮件: 1 封\r\n"
                "1 封邮件的 1 个附件无法存入 （未配置保存目录），已存入本地紧急备份目录 "
                "C:\\orvane\\work\\attachments_emergency\r\n"
                "运行日志: C:\\orvane\\work\\orvane.log"}},
      {"emergency outranks backup",
       summary(PassEnd::completed, {5, 0, {backup("\\\\fs01\\a", 1, 1), emergency("D:\\in", 1, 1)}}),
       Expected{EventLevel::warning, EventId::files_in_emergency,
                "orvane 已处理完收件箱，但有需要处理的问题。\r\n"
                "未读邮件: 5 封\r\n"
                "1 封邮件的 1 个附件无法存入 \\\\fs01\\a，已存入本地备份目录 C:\\orvane\\work\\attachments_backup\r\n"
                "1 封邮件的 1 个附件无法存入 D:\\in，已存入本地紧急备份目录 C:\\orvane\\work\\attachments_emergency\r\n"
                "运行日志: C:\\orvane\\work\\orvane.log"}},
      {"messages left unseen outrank the folders",
       summary(PassEnd::completed, {3, 2, {backup("\\\\fs01\\a", 1, 1)}}, {"处理邮件 2 时出错: bad"}),
       Expected{EventLevel::warning, EventId::messages_left_unseen,
                "orvane 已处理完收件箱，但有需要处理的问题。\r\n"
                "未读邮件: 3 封\r\n"
                "1 封邮件的 1 个附件无法存入 \\\\fs01\\a，已存入本地备份目录 C:\\orvane\\work\\attachments_backup\r\n"
                "2 封邮件因处理失败保持未读，下次运行时会重试\r\n"
                "运行日志中最先记录的问题:\r\n"
                "  处理邮件 2 时出错: bad\r\n"
                "运行日志: C:\\orvane\\work\\orvane.log"}},
      // A message set aside is never tried again: only a person moves it on.
      {"messages set aside outrank messages left unseen",
       summary(PassEnd::completed, {3, 1, {}, 1, "处理失败", 3}, {"邮件 2 已连续 3 次处理失败"}),
       Expected{EventLevel::warning, EventId::messages_set_aside,
                "orvane 已处理完收件箱，但有需要处理的问题。\r\n"
                "未读邮件: 3 封\r\n"
                "1 封邮件因处理失败保持未读，下次运行时会重试\r\n"
                "1 封邮件连续 3 次处理失败，已移到文件夹 处理失败，不会再自动处理，请人工查看\r\n"
                "运行日志中最先记录的问题:\r\n"
                "  邮件 2 已连续 3 次处理失败\r\n"
                "运行日志: C:\\orvane\\work\\orvane.log"}},
      // Ctrl+C at the console ends the pass, but files already in the
      // backup folder still need moving.
      {"interrupted after a fallback", summary(PassEnd::interrupted, {2, 0, {backup("\\\\fs01\\a", 1, 1)}}),
       Expected{EventLevel::warning, EventId::files_in_backup,
                "orvane 的本次处理被中断，中断前有需要处理的问题。\r\n"
                "未读邮件: 2 封\r\n"
                "1 封邮件的 1 个附件无法存入 \\\\fs01\\a，已存入本地备份目录 C:\\orvane\\work\\attachments_backup\r\n"
                "运行日志: C:\\orvane\\work\\orvane.log"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<EventEntry> entry = pass_event(c.summary);
    // ASSERT ends the whole test on a mismatch, because the lines below read through both
    // optionals. Past it, an empty entry means that none was expected, and the loop moves on.
    ASSERT_EQ(entry.has_value(), c.expected.has_value());
    if (!entry) continue;
    EXPECT_EQ(entry->level, c.expected->level);
    EXPECT_EQ(entry->id, c.expected->id);
    EXPECT_EQ(entry->text, c.expected->text);
  }
}

// Viewers expand "%1", "%%1234" and "%{SID}" inside an inserted string as
// well, with no escape for them: every percent sign of the text, wherever
// it came from, is written full-width.
TEST(PassEvent, WritesNoPercentSignAViewerCouldExpand) {
  struct Case {
    const char* name;
    std::string written;
    std::string shown;
  };
  // Each percent sign is replaced singly, so %%1234 becomes two full-width signs followed by the
  // number. One that ends the text, as in 100%, is replaced as well, although nothing follows it
  // that a viewer could expand.
  const Case cases[] = {
      {"another insertion string", "保存附件时出错 付款%1.pdf: disk full", "保存附件时出错 付款％1.pdf: disk full"},
      {"a parameter message", "保存附件失败 %%1234.pdf: x", "保存附件失败 ％％1234.pdf: x"},
      {"an account", "保存附件失败 %{S-1-5-18}.pdf: x", "保存附件失败 ％{S-1-5-18}.pdf: x"},
      {"a plain percent sign", "保存附件失败 折扣 50%.pdf: 磁盘已满 100%",
       "保存附件失败 折扣 50％.pdf: 磁盘已满 100％"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Percent signs come in by four ways at once: the fallback target, the reason, a failure line
    // and, set below, the log file path. Replacing them in only some of these parts would fail
    // every row.
    PassSummary s = summary(PassEnd::completed, {1, 0, {backup("\\\\fs01\\%1", 1, 1)}}, {c.written}, "原因 %2");
    s.log_file = "C:\\%USERPROFILE%\\orvane.log";
    const std::optional<EventEntry> entry = pass_event(s);
    ASSERT_TRUE(entry.has_value());
    // fmt gives percent signs no meaning, so the full-width ones stand as written and only {} is
    // filled in. The first 原因 is the label that the entry adds, the second the start of the reason
    // passed in.
    EXPECT_EQ(entry->text, fmt::format("orvane 已处理完收件箱，但有需要处理的问题。\r\n"
                                       "未读邮件: 1 封\r\n"
                                       "1 封邮件的 1 个附件无法存入 \\\\fs01\\％1，已存入本地备份目录 "
                                       "C:\\orvane\\work\\attachments_backup\r\n"
                                       "原因: 原因 ％2\r\n"
                                       "运行日志中最先记录的问题:\r\n"
                                       "  {}\r\n"
                                       "运行日志: C:\\％USERPROFILE％\\orvane.log",
                                       c.shown));
  }
}

TEST(PassEvent, SaysWhenTheLogWentToStandardErrorAlone) {
  PassSummary s = summary(PassEnd::no_connection);
  // Without a path the closing line stays, but says that the log went to standard error only, so
  // nobody is sent looking for a file.
  s.log_file.reset();
  const std::optional<EventEntry> entry = pass_event(s);
  ASSERT_TRUE(entry.has_value());
  // With nothing counted, no reason and no failure lines, only the headline and the log line
  // remain, with no empty sections between them.
  EXPECT_EQ(entry->text, "orvane 无法连接或登录邮箱，本次没有处理任何邮件。\r\n运行日志: 只写到了标准错误输出");
}

// One start that finds another pass running needs nobody; a mailbox that
// every start has found busy for longer than the task may run does: a pass
// hangs, or something else holds the lock.
TEST(PassEvent, AMailboxBusyLongerThanThePassMayRunGetsItsWarning) {
  struct Case {
    std::chrono::minutes busy_for;
    bool warned;
  };
  // The limit itself is not yet too long: 60 minutes stay silent and 61 warn. The last row is
  // three days, 60 * 24 * 3 = 4320 minutes, and the text gives it as that number of minutes, not
  // in days.
  const Case cases[] = {{std::chrono::minutes(0), false},
                        {std::chrono::minutes(60), false},
                        {std::chrono::minutes(61), true},
                        {std::chrono::minutes(60 * 24 * 3), true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.busy_for.count());
    // The failure line must have no effect: it brings no entry while the mailbox has been busy for
    // an hour or less, and the warning does not quote it.
    PassSummary s = summary(PassEnd::mailbox_busy, {}, {"x 失败"});
    s.busy_for = c.busy_for;
    const std::optional<EventEntry> entry = pass_event(s);
    ASSERT_EQ(entry.has_value(), c.warned);
    if (!entry) continue;
    EXPECT_EQ(entry->level, EventLevel::warning);
    EXPECT_EQ(entry->id, EventId::mailbox_busy_too_long);
    EXPECT_EQ(entry->text,
              fmt::format("orvane 未处理邮件：邮箱已连续 {} 分钟被另一个进程占用，超过计划任务的时间限制（60 "
                          "分钟）。\r\n可能是一次处理卡住未结束，或另一个计划任务、另一个账户的进程在处理同"
                          "一邮箱。\r\n运行日志: C:\\orvane\\work\\orvane.log",
                          c.busy_for.count()));
  }
}

// Event Viewer shows an entry's text through the executable's message
// table: an id missing there reads "The description for Event ID ... cannot
// be found". Each id must have its entry, whose message is the one insertion
// string.
TEST(PassEvent, EveryIdHasItsMessageInTheMessageTable) {
  // ORVANE_SOURCE_DIR is joined to the path as a string literal at compile time, so the build has
  // to define it as one. The table is read from the source tree, which must be present where the
  // test runs.
  const std::string table = test_support::read_file(ORVANE_SOURCE_DIR "/src/run/orvane_events.mc");
  const EventId ids[] = {EventId::configuration_unusable, EventId::no_connection,      EventId::inbox_unsearchable,
                         EventId::pass_broke_off,         EventId::log_unavailable,    EventId::arguments_refused,
                         EventId::files_in_backup,        EventId::files_in_emergency, EventId::messages_left_unseen,
                         EventId::mailbox_busy_too_long,  EventId::messages_set_aside};
  for (const EventId id : ids) {
    // The line end belongs to the search text. Without it, MessageId=200 would also be found
    // inside MessageId=2006, and a missing id could pass on the strength of another entry. The
    // number must therefore stand in decimal with nothing after it on the line.
    const std::string entry = fmt::format("MessageId={}\n", static_cast<std::uint32_t>(id));
    SCOPED_TRACE(entry);
    const std::size_t at = table.find(entry);
    ASSERT_NE(at, std::string::npos);
    // Searching from the id onwards skips the entries before it, so the language line found is the
    // first one after this id.
    const std::size_t text = table.find("Language=English\n", at);
    ASSERT_NE(text, std::string::npos);
    // In a message file, a line holding a single period ends the message. Comparing from the
    // language line through that period shows that %1 is the whole message, since a word before or
    // after it would break the match.
    const std::string message = "Language=English\n%1\n.\n";
    // substr takes what is left when the table ends early, so a cut-off last entry fails the
    // comparison and does not throw.
    EXPECT_EQ(table.substr(text, message.size()), message);
  }
}

}  // namespace
}  // namespace orvane
