// Host-only: the servers here are scripted TLS servers on POSIX sockets.
#include "mailbox/unseen_sweep.h"

#include <filesystem>
#include <optional>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "mailbox/connect.h"
#include "platform/console.h"
#include "platform/path.h"
#include "support/log_capture.h"
#include "support/log_lines.h"
#include "support/loopback_run.h"
#include "support/scripted_imap_server.h"
#include "support/temp_dir.h"
#include "support/test_certificates.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using ::orvane::test_support::fetch_reply;
using ::orvane::test_support::ImapScript;
using ::orvane::test_support::Lines;
using ::orvane::test_support::LogCapture;
using ::orvane::test_support::logged_in_script;
using ::orvane::test_support::operator+;
using ::orvane::test_support::ScriptedImapServer;
using ::orvane::test_support::uids_reply;

// In the scripts {tag} stands for the tag of the command received last and {tag-1} for the one
// before it, since the client chooses its tags and a script cannot know them beforehand.
const std::string kSelected = "* 2 EXISTS\r\n{tag} OK [READ-WRITE] Select completed\r\n";
// The subject and sender here come back in unmatched_lines, so the two have to change together.
// The blank line ends the headers.
const std::string kMessage = "From: a@example.test\r\nSubject: hi\r\n\r\nbody\r\n";
const std::string kBody(40, '=');

// Without email_filters no message can match, so the sweeps that use this document take the
// unmatched path. Such messages are marked as read although mark_as_read is not set here.
const ConfigDocument kConfig{{"mail_password", "secret"}};

// Every test that calls this holds a TrustTestCa while it connects. Callers assert that the result
// is not null before they use it, because check_new_emails is given the dereferenced connection.
std::unique_ptr<MailboxConnection> connect_to(const ScriptedImapServer& server) {
  return connect_to_email(kConfig, MailboxEndpoint{"localhost", server.port(), 10s, 10s}, "archive@example.test");
}

// What the client sent after CAPABILITY and LOGIN, once it has closed the
// connection (tags aside).
Lines commands_after_login(ScriptedImapServer& server) {
  // The wait comes before the list is read, so that commands the server has yet to take in are not
  // missed.
  server.wait_until_idle();
  Lines commands = server.commands();
  // Needs at least two recorded commands, CAPABILITY and LOGIN, since erasing past the end is
  // undefined. The callers have asserted a connection that logged in.
  commands.erase(commands.begin(), commands.begin() + 2);
  return commands;
}

// The lines a message without rules writes between its progress line and
// the marking.
Lines unmatched_lines(std::string_view number, std::size_t index, std::size_t total) {
  // The number is the one the search gave, while index and total give the place in its result: a
  // search that finds only message 2 logs "ID: 2 (1/1)". The progress line is included here, so a
  // case adds it by hand only for a message that gets no further, such as a refused one.
  return {fmt::format("正在处理邮件 ID: {} ({}/{})", number, index, total),
          "邮件主题: hi",
          "发件人: a@example.test",
          kBody + " 邮件内容 " + kBody,
          std::string(90, '='),
          "未配置邮件过滤条件",
          "邮件不符合过滤条件，跳过附件保存",
          "不符合过滤条件的邮件标记为已读，避免重复处理"};
}

// One scripted conversation and everything the sweep must show for it: its return value, its log,
// the commands it sent and its counts.
struct SweepCase {
  const char* name;
  // An answer step pairs one command with its reply. Separate expect and send steps let the server
  // take in two commands before it replies, which is how a FETCH sent ahead and the STORE behind
  // it are put on the wire together.
  ImapScript script;
  // False means that the sweep never got as far as the messages, because SELECT, SEARCH or the
  // lookup of the UIDs failed. Failures of single messages still give true, even when the
  // connection is lost and each message fails.
  bool result;
  Lines log;       // the sweep's lines; a line ending in "…" is compared as a prefix
  // The order matters as much as the content: "UID FETCH 2" ahead of "UID STORE 1" is what shows
  // that the next message was asked for before the current one was marked.
  Lines commands;  // after CAPABILITY and LOGIN, tags aside
  // What the sweep counts for the end of the pass: messages listed, and
  // those left unseen because something failed.
  std::size_t listed;
  // Counts a refused FETCH, a refused STORE and a STORE whose reply never came. A message that
  // merely vanished is not a failure: when the search finds 1 2 3 and the UID reply lacks 2, three
  // are listed and none is left unseen. When the UID lookup itself is refused, two are listed and
  // this stays 0, as no message was tried.
  std::size_t left_unseen;
};

// GoogleTest finds this by argument-dependent lookup and prints the case by its name; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const SweepCase& c, std::ostream* os) { *os << c.name; }

// The member is built before the test body and destroyed after it, so the test CA covers the
// connection for its whole life.
class CheckNewEmails : public ::testing::TestWithParam<SweepCase> {
 protected:
  ::orvane::test_support::TrustTestCa trust_;
};

// Plays one case from login to close. The sweep runs to its end first; the log and tally are
// compared next, and the commands last, once the connection is gone.
TEST_P(CheckNewEmails, FollowsTheScript) {
  const SweepCase& c = GetParam();
  ScriptedImapServer server(c.script);
  auto connection = connect_to(server);
  ASSERT_NE(connection, nullptr);

  // Created after the connection is up, so that lines written while logging in are not compared.
  LogCapture log;
  SweepTally tally;
  EXPECT_EQ(check_new_emails(*connection, kConfig, &tally), c.result);
  EXPECT_EQ(tally.listed, c.listed);
  EXPECT_EQ(tally.left_unseen_after_failure, c.left_unseen);
  // kConfig names no folder, so no file can have been diverted to another one.
  EXPECT_TRUE(tally.fallbacks.empty());
  const Lines lines = log.lines();
  // An assertion and not an expectation, because the loop below indexes c.log by the position in
  // lines. The whole log is printed on failure, as the count alone would not tell which line is
  // extra.
  ASSERT_EQ(lines.size(), c.log.size()) << ::testing::PrintToString(lines);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& want = c.log[i];
    if (want.ends_with("…")) {
      // Searching backwards from position 0 can match only at the start, so this is a prefix test.
      // The ellipsis takes three bytes in UTF-8, hence its size is taken from a string: "处理邮件 2
      // 时出错: …" is compared up to and including the space.
      EXPECT_EQ(lines[i].rfind(want.substr(0, want.size() - std::string("…").size()), 0), 0u) << lines[i];
    } else {
      EXPECT_EQ(lines[i], want);
    }
  }
  // Closes the client's side first, since commands_after_login waits for the server to become
  // idle.
  connection.reset();
  EXPECT_EQ(commands_after_login(server), c.commands);
  // Comparing the commands alone would not show where the conversation left the script, so the
  // server's own list of deviations must be empty too.
  EXPECT_EQ(server.mismatches(), Lines{});
}

// The cases run from sweeps that end early, at SELECT, SEARCH or the UID lookup, to single
// messages that fail. The sweep looks one message ahead at most: with UIDs 41 and 43 and message 2
// gone, there is nothing to fetch ahead while 41 is marked, so "UID FETCH 43" follows "UID STORE
// 41". In FetchRefusedOrEmptyGetsNoStore message 5 is refused and counted, while message 6 is
// answered without a body and gets neither an error line nor a count, which makes 2 listed and 1
// left unseen.
INSTANTIATE_TEST_SUITE_P(
    Sweeps, CheckNewEmails,
    ::testing::Values(
        SweepCase{"NoUnseenMessages",
                  logged_in_script()
                      .answer("SELECT inbox", kSelected)
                      .answer("SEARCH UNSEEN", "* SEARCH\r\n{tag} OK done\r\n"),
                  true,
                  {},
                  {"SELECT inbox", "SEARCH UNSEEN"},
                  0,
                  0},
        SweepCase{"SearchRefused",
                  logged_in_script().answer("SELECT inbox", kSelected).answer("SEARCH UNSEEN", "{tag} NO busy\r\n"),
                  false,
                  {"搜索邮件失败"},
                  {"SELECT inbox", "SEARCH UNSEEN"},
                  0,
                  0},
        SweepCase{"SelectRefusedSoSearchIsNotSent",
                  logged_in_script().answer("SELECT inbox", "{tag} NO Mailbox doesn't exist\r\n"),
                  false,
                  {"检查邮件时出错: …"},
                  {"SELECT inbox"},
                  0,
                  0},
        SweepCase{"SelectRefusedWithTheServersWordsAndAdvice",
                  logged_in_script().answer("SELECT inbox",
                                            "{tag} NO SELECT Unsafe Login. Please contact kefu@188.com for help\r\n"),
                  false,
                  {"检查邮件时出错: 无法打开收件箱 (SELECT): NO SELECT Unsafe Login. Please contact kefu@188.com for "
                   "help（网易邮箱拒绝了…"},
                  {"SELECT inbox"},
                  0,
                  0},
        SweepCase{"SearchWithoutData",
                  logged_in_script().answer("SELECT inbox", kSelected).answer("SEARCH UNSEEN", "{tag} OK done\r\n"),
                  false,
                  {"检查邮件时出错: …"},
                  {"SELECT inbox", "SEARCH UNSEEN"},
                  0,
                  0},
        SweepCase{"UidsRefused",
                  logged_in_script()
                      .answer("SELECT inbox", kSelected)
                      .answer("SEARCH UNSEEN", "* SEARCH 1 2\r\n{tag} OK done\r\n")
                      .answer("FETCH 1:2 (UID)", "{tag} NO busy\r\n"),
                  false,
                  {"发现 2 封新邮件", "检查邮件时出错: 无法取得新邮件的 UID (FETCH): NO busy"},
                  {"SELECT inbox", "SEARCH UNSEEN", "FETCH 1:2 (UID)"},
                  2,
                  0},
        // Message 2 is gone before its UID was asked for, and message 1
        // leaves the inbox while it is marked: message 3, now number 2 on
        // the server, is still the one fetched and marked, and the log keeps
        // the numbers of the search.
        SweepCase{"MessagesAreAddressedByUidWhateverLeavesTheInbox",
                  logged_in_script()
                      .answer("SELECT inbox", kSelected)
                      .answer("SEARCH UNSEEN", "* SEARCH 1 2 3\r\n{tag} OK done\r\n")
                      .answer("FETCH 1:3 (UID)", "* 1 FETCH (UID 41)\r\n* 3 FETCH (UID 43)\r\n{tag} OK done\r\n")
                      .answer("UID FETCH 41 (BODY.PEEK[])", fetch_reply(41, kMessage, "{tag}", 1))
                      .answer("UID STORE 41 +FLAGS (\\Seen)", "* 1 EXPUNGE\r\n{tag} OK Store completed\r\n")
                      .answer("UID FETCH 43 (BODY.PEEK[])", fetch_reply(43, kMessage, "{tag}", 2))
                      .answer("UID STORE 43 +FLAGS (\\Seen)", "{tag} OK Store completed\r\n"),
                  true,
                  Lines{"发现 3 封新邮件"} + unmatched_lines("1", 1, 3) +
                      Lines{"邮件 1 已标记为已读", "正在处理邮件 ID: 2 (2/3)"} + unmatched_lines("3", 3, 3) +
                      Lines{"邮件 3 已标记为已读"},
                  {"SELECT inbox", "SEARCH UNSEEN", "FETCH 1:3 (UID)", "UID FETCH 41 (BODY.PEEK[])",
                   "UID STORE 41 +FLAGS (\\Seen)", "UID FETCH 43 (BODY.PEEK[])", "UID STORE 43 +FLAGS (\\Seen)"},
                  3,
                  0},
        SweepCase{
            "FetchRefusedOrEmptyGetsNoStore",
            logged_in_script()
                .answer("SELECT inbox", kSelected)
                .answer("SEARCH UNSEEN", "* SEARCH 5 6\r\n{tag} OK done\r\n")
                .answer("FETCH 5:6 (UID)", uids_reply({5, 6}))
                .answer("UID FETCH 5 (BODY.PEEK[])", "{tag} NO gone\r\n")
                .answer("UID FETCH 6 (BODY.PEEK[])", "* 6 FETCH (FLAGS (\\Seen))\r\n{tag} OK [EXPUNGEISSUED] gone\r\n"),
            true,
            {"发现 2 封新邮件", "正在处理邮件 ID: 5 (1/2)", "获取邮件失败: 5", "正在处理邮件 ID: 6 (2/2)"},
            {"SELECT inbox", "SEARCH UNSEEN", "FETCH 5:6 (UID)", "UID FETCH 5 (BODY.PEEK[])",
             "UID FETCH 6 (BODY.PEEK[])"},
            2,
            1},
        SweepCase{
            "MarksUnmatchedMessagesAndTakesTheFirstLiteral",
            logged_in_script()
                .answer("SELECT inbox", kSelected)
                .answer("SEARCH UNSEEN", "* SEARCH 2\r\n{tag} OK done\r\n")
                .answer("FETCH 2 (UID)", uids_reply({2}))
                .answer("UID FETCH 2 (BODY.PEEK[])",
                        "* 2 FETCH (FLAGS (\\Recent))\r\n* 2 FETCH (UID 2 BODY[] {" + std::to_string(kMessage.size()) +
                            "}\r\n" + kMessage + ")\r\n* 2 FETCH (UID 2 BODY[] {3}\r\nxyz)\r\n{tag} OK done\r\n")
                .answer("UID STORE 2 +FLAGS (\\Seen)", "{tag} OK Store completed\r\n"),
            true,
            Lines{"发现 1 封新邮件"} + unmatched_lines("2", 1, 1) + Lines{"邮件 2 已标记为已读"},
            {"SELECT inbox", "SEARCH UNSEEN", "FETCH 2 (UID)", "UID FETCH 2 (BODY.PEEK[])",
             "UID STORE 2 +FLAGS (\\Seen)"},
            1,
            0},
        SweepCase{"RefusedStoreIsReportedAsAFailure",
                  logged_in_script()
                      .answer("SELECT inbox", kSelected)
                      .answer("SEARCH UNSEEN", "* SEARCH 1\r\n{tag} OK done\r\n")
                      .answer("FETCH 1 (UID)", uids_reply({1}))
                      .answer("UID FETCH 1 (BODY.PEEK[])", fetch_reply(1, kMessage))
                      .answer("UID STORE 1 +FLAGS (\\Seen)", "{tag} NO [CANNOT] flags are read-only\r\n"),
                  true,
                  Lines{"发现 1 封新邮件"} + unmatched_lines("1", 1, 1) +
                      Lines{"标记邮件已读失败: NO [CANNOT] flags are read-only"},
                  {"SELECT inbox", "SEARCH UNSEEN", "FETCH 1 (UID)", "UID FETCH 1 (BODY.PEEK[])",
                   "UID STORE 1 +FLAGS (\\Seen)"},
                  1,
                  1},
        // Each FETCH goes out once the one before it was answered, before
        // that message is marked; a refusal of one sent ahead is reported
        // at its own turn.
        SweepCase{"FetchesTheNextMessageWhileTheCurrentOneIsMarked",
                  logged_in_script()
                      .answer("SELECT inbox", kSelected)
                      .answer("SEARCH UNSEEN", "* SEARCH 1 2 3\r\n{tag} OK done\r\n")
                      .answer("FETCH 1:3 (UID)", uids_reply({1, 2, 3}))
                      .answer("UID FETCH 1 (BODY.PEEK[])", fetch_reply(1, kMessage))
                      .expect("UID FETCH 2 (BODY.PEEK[])")
                      .expect("UID STORE 1 +FLAGS (\\Seen)")
                      .send("{tag-1} NO gone\r\n* 1 FETCH (FLAGS (\\Seen))\r\n{tag} OK Store completed\r\n")
                      .expect("UID FETCH 3 (BODY.PEEK[])")
                      .send(fetch_reply(3, kMessage))
                      .answer("UID STORE 3 +FLAGS (\\Seen)", "{tag} OK Store completed\r\n"),
                  true,
                  Lines{"发现 3 封新邮件"} + unmatched_lines("1", 1, 3) +
                      Lines{"邮件 1 已标记为已读", "正在处理邮件 ID: 2 (2/3)", "获取邮件失败: 2"} +
                      unmatched_lines("3", 3, 3) + Lines{"邮件 3 已标记为已读"},
                  {"SELECT inbox", "SEARCH UNSEEN", "FETCH 1:3 (UID)", "UID FETCH 1 (BODY.PEEK[])",
                   "UID FETCH 2 (BODY.PEEK[])", "UID STORE 1 +FLAGS (\\Seen)", "UID FETCH 3 (BODY.PEEK[])",
                   "UID STORE 3 +FLAGS (\\Seen)"},
                  3,
                  1},
        // The server leaves while message 2 is on its way and message 1's
        // STORE waits: the reason is message 2's, whose reply came first;
        // whether message 1 was marked is unknown, and message 3 is not
        // asked for.
        SweepCase{
            "ConnectionLostMidSweepFailsEachRemainingMessage",
            logged_in_script()
                .answer("SELECT inbox", kSelected)
                .answer("SEARCH UNSEEN", "* SEARCH 1 2 3\r\n{tag} OK done\r\n")
                .answer("FETCH 1:3 (UID)", uids_reply({1, 2, 3}))
                .answer("UID FETCH 1 (BODY.PEEK[])", fetch_reply(1, kMessage))
                .expect("UID FETCH 2 (BODY.PEEK[])")
                .expect("UID STORE 1 +FLAGS (\\Seen)")
                .send("* BYE shutting down\r\n")
                .close(),
            true,
            Lines{"发现 3 封新邮件"} + unmatched_lines("1", 1, 3) +
                Lines{"无法确定邮件 1 是否已标记为已读: 连接在服务器回复 STORE 命令之前已中断",
                      "正在处理邮件 ID: 2 (2/3)", "处理邮件 2 时出错: 服务器断开了连接: * BYE shutting down",
                      "正在处理邮件 ID: 3 (3/3)",
                      "处理邮件 3 时出错: 连接已中断（服务器断开了连接: * BYE shutting down），无法发送 FETCH 命令"},
            {"SELECT inbox", "SEARCH UNSEEN", "FETCH 1:3 (UID)", "UID FETCH 1 (BODY.PEEK[])",
             "UID FETCH 2 (BODY.PEEK[])", "UID STORE 1 +FLAGS (\\Seen)"},
            3,
            3},
        // A literal too large, or a reset, in message 2's reply is message
        // 2's failure; message 1's STORE went out behind that FETCH.
        SweepCase{"OversizedLiteralOfTheNextMessageIsItsOwn",
                  logged_in_script()
                      .answer("SELECT inbox", kSelected)
                      .answer("SEARCH UNSEEN", "* SEARCH 1 2\r\n{tag} OK done\r\n")
                      .answer("FETCH 1:2 (UID)", uids_reply({1, 2}))
                      .answer("UID FETCH 1 (BODY.PEEK[])", fetch_reply(1, kMessage))
                      .expect("UID FETCH 2 (BODY.PEEK[])")
                      .expect("UID STORE 1 +FLAGS (\\Seen)")
                      .send("* 2 FETCH (BODY[] {5000000000}\r\n")
                      .stall(),
                  true,
                  Lines{"发现 2 封新邮件"} + unmatched_lines("1", 1, 2) +
                      Lines{"无法确定邮件 1 是否已标记为已读: 连接在服务器回复 STORE 命令之前已中断",
                            "正在处理邮件 ID: 2 (2/2)", "处理邮件 2 时出错: …"},
                  {"SELECT inbox", "SEARCH UNSEEN", "FETCH 1:2 (UID)", "UID FETCH 1 (BODY.PEEK[])",
                   "UID FETCH 2 (BODY.PEEK[])", "UID STORE 1 +FLAGS (\\Seen)"},
                  2,
                  2},
        SweepCase{"ResetInTheNextMessageIsItsOwn",
                  logged_in_script()
                      .answer("SELECT inbox", kSelected)
                      .answer("SEARCH UNSEEN", "* SEARCH 1 2\r\n{tag} OK done\r\n")
                      .answer("FETCH 1:2 (UID)", uids_reply({1, 2}))
                      .answer("UID FETCH 1 (BODY.PEEK[])", fetch_reply(1, kMessage))
                      .expect("UID FETCH 2 (BODY.PEEK[])")
                      .expect("UID STORE 1 +FLAGS (\\Seen)")
                      .send("* 2 FETCH (BODY[] {100}\r\nFrom: a")
                      .reset(),
                  true,
                  Lines{"发现 2 封新邮件"} + unmatched_lines("1", 1, 2) +
                      Lines{"无法确定邮件 1 是否已标记为已读: 连接在服务器回复 STORE 命令之前已中断",
                            "正在处理邮件 ID: 2 (2/2)", "处理邮件 2 时出错: …"},
                  {"SELECT inbox", "SEARCH UNSEEN", "FETCH 1:2 (UID)", "UID FETCH 1 (BODY.PEEK[])",
                   "UID FETCH 2 (BODY.PEEK[])", "UID STORE 1 +FLAGS (\\Seen)"},
                  2,
                  2}),
    [](const ::testing::TestParamInfo<SweepCase>& info) { return std::string(info.param.name); });

// A matched message whose folder could not be used is counted with the
// configured folder and the local one its files went to, so that the end of
// the pass can tell someone; a folder that worked is not counted.
TEST(SweepTally, CountsFilesFiledIntoAFallbackFolder) {
  // Each case differs only in the configured folder and in what the tally should say about it; the
  // message and its attachment stay the same.
  struct Case {
    const char* name;
    std::string directory;
    std::optional<std::string> fallback;  // the local folder used instead
    bool emergency;
  };
  // The second folder is on a share whose server does not exist, and its file goes to
  // attachments_backup. The third lies below "blocked", which was just written as a plain file and
  // so cannot hold a folder; its file goes to attachments_emergency with the emergency flag set.
  const Case cases[] = {
      {"folder usable", "filed", std::nullopt, false},
      {"share unreachable", "\\\\no-such-server\\finance\\in", "attachments_backup", false},
      {"file in the way", "blocked\\in", "attachments_emergency", true},
  };
  ::orvane::test_support::TrustTestCa trust;
  ::orvane::test_support::write_file("blocked", "not a folder");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The STORE is scripted for all three cases: a file that reached a fallback folder counts as
    // filed, so its message is marked as read and left_unseen_after_failure stays 0.
    ScriptedImapServer server(
        logged_in_script()
            .answer("SELECT inbox", kSelected)
            .answer("SEARCH UNSEEN", "* SEARCH 1\r\n{tag} OK done\r\n")
            .answer("FETCH 1 (UID)", uids_reply({1}))
            .answer("UID FETCH 1 (BODY.PEEK[])",
                    fetch_reply(1, ::orvane::test_support::invoice_message("invoice.pdf", "%PDF")))
            .answer("UID STORE 1 +FLAGS (\\Seen)", "{tag} OK Store completed\r\n"));
    auto connection = connect_to(server);
    ASSERT_NE(connection, nullptr);
    // Unlike kConfig this has a filter, which the invoice message matches by sender and keyword,
    // so the attachment is saved to the folder of the case.
    const ConfigDocument config{
        {"mail_password", "secret"},
        {"email_filters",
         {{{"sender", "billing@supplier.example"}, {"keywords", {"invoice"}}, {"directory", c.directory}}}},
        {"mark_as_read", true}};
    LogCapture log;
    SweepTally tally;
    EXPECT_TRUE(check_new_emails(*connection, config, &tally));
    EXPECT_EQ(tally.listed, 1u);
    EXPECT_EQ(tally.left_unseen_after_failure, 0u);
    // Only trouble is recorded, so a folder that worked leaves the list empty and there is no
    // entry to look at.
    if (!c.fallback) {
      EXPECT_TRUE(tally.fallbacks.empty());
      continue;
    }
    ASSERT_EQ(tally.fallbacks.size(), 1u);
    const SweepTally::Fallback& used = tally.fallbacks.front();
    EXPECT_EQ(used.emergency, c.emergency);
    // The target is the folder just as the configuration spells it, while the folder below is the
    // absolute path in UTF-8 of where the file really went.
    EXPECT_EQ(used.target, c.directory);
    EXPECT_EQ(used.folder, path_to_utf8(std::filesystem::current_path() / *c.fallback));
    EXPECT_EQ(used.messages, 1u);
    EXPECT_EQ(used.files, 1u);
  }
}

// Ctrl+C while message 1 is handled, with message 2's reply already in:
// nothing after the interrupt is judged, filed or marked, whatever has
// arrived meanwhile.
struct InterruptCase {
  const char* name;
  // Compared with the whole message, so it has to match a line the sweep writes exactly; otherwise
  // no interrupt is requested and the sweep runs to its end.
  std::string pressed_at;  // the log line during which Ctrl+C comes
  // Unlike in SweepCase, these lines are written out in full, with no ellipsis for a prefix.
  Lines log;
  Lines commands;
};

void PrintTo(const InterruptCase& c, std::ostream* os) { *os << c.name; }

class SweepInterrupt : public ::testing::TestWithParam<InterruptCase> {
 protected:
  ::orvane::test_support::TrustTestCa trust_;
};

// The interrupt is requested from inside the sweep's own logging, which fixes the moment exactly
// without threads or timing. The sweep must then end with InterruptRequested, and its log and
// commands show how far it got.
TEST_P(SweepInterrupt, StopsAtTheNextTurn) {
  const InterruptCase& c = GetParam();
  // Message 2 is answered before the STORE of message 1 is awaited, so its reply is there to be
  // used wrongly. Its own STORE is scripted as well, though no case expects it: if it were sent,
  // it would be answered and show up in the commands.
  ScriptedImapServer server(logged_in_script()
                                .answer("SELECT inbox", kSelected)
                                .answer("SEARCH UNSEEN", "* SEARCH 1 2\r\n{tag} OK done\r\n")
                                .answer("FETCH 1:2 (UID)", uids_reply({1, 2}))
                                .answer("UID FETCH 1 (BODY.PEEK[])", fetch_reply(1, kMessage))
                                .expect("UID FETCH 2 (BODY.PEEK[])")
                                .send(fetch_reply(2, kMessage))
                                .answer("UID STORE 1 +FLAGS (\\Seen)", "{tag} OK Store completed\r\n")
                                .answer("UID STORE 2 +FLAGS (\\Seen)", "{tag} OK Store completed\r\n"));
  auto connection = connect_to(server);
  ASSERT_NE(connection, nullptr);

  const InterruptScope scope;
  bool first = true;
  // The callback sees each line as it is logged, so the request is already pending when the sweep
  // goes on after that line.
  LogCapture log([&](const std::string& message) {
    // The flag limits this to one press, because both messages share lines such as the sender's.
    if (first && message == c.pressed_at) {
      first = false;
      request_interrupt();
    }
  });
  EXPECT_THROW(check_new_emails(*connection, kConfig), InterruptRequested);
  // The request is not tied to this connection or sweep, so it is cleared here before it can reach
  // whatever runs next.
  clear_interrupt_request();
  EXPECT_SAME_LINES(log.lines(), c.log);
  // As in the scripted sweeps, the connection is closed before the server's commands are read.
  connection.reset();
  // The cases stop at different points of the same script, so each brings its own list of the
  // commands sent up to there.
  EXPECT_EQ(commands_after_login(server), c.commands);
}

// "UID FETCH 2" is in all three lists, since it goes out before message 1 is judged. An interrupt
// at the line announcing the marking comes before the STORE, which is then not sent. One at the
// line confirming it leaves message 1 marked and message 2 without even a progress line. One at
// the sender line lets the heading and the rule of 90 signs still be written, but the filters are
// not consulted.
INSTANTIATE_TEST_SUITE_P(
    Interrupts, SweepInterrupt,
    ::testing::Values(InterruptCase{"BeforeTheStore",
                                    "不符合过滤条件的邮件标记为已读，避免重复处理",
                                    Lines{"发现 2 封新邮件"} + unmatched_lines("1", 1, 2),
                                    {"SELECT inbox", "SEARCH UNSEEN", "FETCH 1:2 (UID)", "UID FETCH 1 (BODY.PEEK[])",
                                     "UID FETCH 2 (BODY.PEEK[])"}},
                      InterruptCase{
                          "BeforeTheNextMessage",
                          "邮件 1 已标记为已读",
                          Lines{"发现 2 封新邮件"} + unmatched_lines("1", 1, 2) + Lines{"邮件 1 已标记为已读"},
                          {"SELECT inbox", "SEARCH UNSEEN", "FETCH 1:2 (UID)", "UID FETCH 1 (BODY.PEEK[])",
                           "UID FETCH 2 (BODY.PEEK[])", "UID STORE 1 +FLAGS (\\Seen)"}},
                      InterruptCase{"WhileTheMessageIsRead",
                                    "发件人: a@example.test",
                                    Lines{"发现 2 封新邮件", "正在处理邮件 ID: 1 (1/2)", "邮件主题: hi",
                                          "发件人: a@example.test", kBody + " 邮件内容 " + kBody, std::string(90, '=')},
                                    {"SELECT inbox", "SEARCH UNSEEN", "FETCH 1:2 (UID)", "UID FETCH 1 (BODY.PEEK[])",
                                     "UID FETCH 2 (BODY.PEEK[])"}}),
    [](const ::testing::TestParamInfo<InterruptCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvane
