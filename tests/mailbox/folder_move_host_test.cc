// Host-only: the servers here are scripted TLS servers on POSIX sockets and
// a private Dovecot.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "mailbox/connect.h"
#include "mailbox/mailbox_connection.h"
#include "mailbox/mailbox_error.h"
#include "support/dovecot_server.h"
#include "support/scripted_imap_server.h"
#include "support/test_certificates.h"
#include "tools/replay/connection_check.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using ::orvane::test_support::DovecotServer;
using ::orvane::test_support::ImapScript;
using ::orvane::test_support::InboxMessage;
using ::orvane::test_support::ScriptedImapServer;
using ::orvane::test_support::uids_reply;
using Lines = std::vector<std::string>;

// Checks how one message is moved to another folder: which commands are sent for the capabilities
// a server lists, and which outcome is reported when a step fails. The parameterised test plays
// one scripted server per MoveCase and compares both the MoveResult and the full list of commands.
// Two further tests cover the reading of LIST replies and a real move on Dovecot. Folder names are
// written with "/" by the caller and sent in the server's form, with its separator and in modified
// UTF-7, as in this constant.
const std::string kArchive = "&XfJfUmhj-.&U9F5aA-";  // 已归档.发票
// UID 7 is the message that every scripted case moves. These strings are built from kArchive, so
// they must stay below it: globals in one source file are initialised in the order they are
// written.
const std::string kCopy = "UID COPY 7 \"" + kArchive + "\"";
const std::string kMove = "UID MOVE 7 \"" + kArchive + "\"";
// The .SILENT form asks the server not to send the new flags back, and so the scripts answer with
// a tagged OK alone.
const std::string kDeleted = "UID STORE 7 +FLAGS.SILENT (\\Deleted)";
// Three folders: a parent that cannot be selected, the target below it, and INBOX sent as a
// literal, where {5} announces the five bytes on the next line. A changed name needs a changed
// count.
const std::string kListed =
    "* LIST (\\HasChildren \\Noselect) \".\" \"&XfJfUmhj-\"\r\n"
    "* LIST (\\HasNoChildren) \".\" \"" +
    kArchive +
    "\"\r\n"
    "* LIST (\\HasNoChildren) \".\" {5}\r\nINBOX\r\n"
    "{tag} OK List completed\r\n";

// Logged in with `capabilities` in LOGIN's OK, the inbox selected and the
// folders listed.
ImapScript listed(const std::string& capabilities) {
  // The order of the steps is the order in which the client must ask: SELECT, then LIST with an
  // empty pattern for the separator, then the full list. A case adds only the replies to the move
  // itself. In the one formatted string {{tag}} becomes {tag}; the plain strings need no doubling.
  return ImapScript()
      .send("* OK ready\r\n")
      .answer("CAPABILITY", "* CAPABILITY IMAP4rev1 AUTH=PLAIN\r\n{tag} OK done\r\n")
      .expect()
      .send(fmt::format("{{tag}} OK [CAPABILITY IMAP4rev1 {}] Logged in\r\n", capabilities))
      .answer("SELECT inbox", "* 9 EXISTS\r\n{tag} OK [READ-WRITE] Select completed\r\n")
      .answer("LIST \"\" \"\"", "* LIST (\\Noselect) \".\" \"\"\r\n{tag} OK List completed\r\n")
      .answer("LIST \"\" \"*\"", kListed);
}

// The commands that the steps after the login in listed() answer; the two have to be changed
// together.
const Lines kListing = {"SELECT inbox", "LIST \"\" \"\"", "LIST \"\" \"*\""};

struct MoveCase {
  const char* name;
  ImapScript script;
  std::string folder;
  MoveOutcome outcome;
  // Empty when the folder was turned down before any move command was sent.
  std::string command;  // the last one sent
  // The tagged reply's status, OK or NO. It is empty when the connection dropped and also after a
  // BAD, so it does not tell those two apart; unanswered does.
  std::string status;
  std::string text;  // its start
  // True only when the command went out and no reply came, so that the server may or may not have
  // carried it out. A BAD is an answer and leaves this false.
  bool unanswered;
  Lines commands;  // after the listing
  // LOGIN's OK brought no capability list: it was asked for again.
  bool capabilities_asked_again = false;
};

// Found by GoogleTest through the argument's type; failure messages then show the case name and
// not a dump of the struct's bytes.
void PrintTo(const MoveCase& c, std::ostream* os) { *os << c.name; }

class MoveMessage : public ::testing::TestWithParam<MoveCase> {
 protected:
  ::orvane::test_support::TrustTestCa trust_;
};

// Compares the result and the commands together: a right outcome reached through a wrong step,
// such as an expunge nobody allowed, still fails.
TEST_P(MoveMessage, TakesTheStepsTheServerAllows) {
  const MoveCase& c = GetParam();
  ScriptedImapServer server(c.script);
  auto connection = connect_to_email(ConfigDocument{{"mail_password", "secret"}},
                                     MailboxEndpoint{"localhost", server.port(), 10s, 10s}, "archive@example.test");
  ASSERT_NE(connection, nullptr);
  ASSERT_EQ(connection->select("inbox").status, "OK");
  // The test never asks for the folders itself. The LIST commands expected below are sent by
  // move_message, which needs the separator and the names first.
  const MoveResult result = connection->move_message(7, c.folder);
  EXPECT_EQ(result.outcome, c.outcome);
  EXPECT_EQ(result.command, c.command);
  EXPECT_EQ(result.status, c.status);
  // A prefix match, since some cases give only the start of the text. Cases with no command still
  // compare the explanation for the user.
  EXPECT_EQ(result.text.rfind(c.text, 0), 0u) << result.text;
  EXPECT_EQ(result.unanswered, c.unanswered);
  // Closes the connection before the commands are read, and the wait then lets the server finish,
  // so the list is complete and a late command cannot be missed.
  connection.reset();
  server.wait_until_idle();
  Lines commands = server.commands();
  // Relies on the login having sent at least these two commands, which the ASSERT on the
  // connection makes certain.
  commands.erase(commands.begin(), commands.begin() + 2);  // CAPABILITY, LOGIN
  Lines expected = kListing;
  // The repeated CAPABILITY belongs to the login and so comes before SELECT, at the front of what
  // is left.
  if (c.capabilities_asked_again) expected.insert(expected.begin(), "CAPABILITY");
  // The inbox is recognised once the separator is known, so only the final LIST "" "*" drops out
  // of the expected commands.
  if (c.outcome == MoveOutcome::folder_refused) expected.pop_back();  // refused before the list is needed
  expected.insert(expected.end(), c.commands.begin(), c.commands.end());
  EXPECT_EQ(commands, expected);
  EXPECT_EQ(server.mismatches(), Lines{});
  // Whatever happened, a plain EXPUNGE would have removed what others
  // marked deleted.
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "EXPUNGE"), 0);
}

// With MOVE listed, one UID MOVE does it all. Without it the steps are copy, mark deleted, UID
// EXPUNGE, and the last is sent only if UIDPLUS is listed. The outcome says how far it got: a
// refused copy is not_moved, a failure at the store is copied_only, a refused expunge is
// copied_not_expunged, and stopping for want of UIDPLUS is copied_and_marked_deleted. In the
// missing folder case 發票 and 发票 differ in their first character, so the name is not matched, only
// offered as similar.
INSTANTIATE_TEST_SUITE_P(
    Moves, MoveMessage,
    ::testing::Values(
        MoveCase{"MoveListed",
                 listed("MOVE UIDPLUS").answer(kMove, "* 3 EXPUNGE\r\n{tag} OK Move completed\r\n"),
                 "已归档/发票",
                 MoveOutcome::moved,
                 "UID MOVE",
                 "OK",
                 "OK Move completed",
                 false,
                 {kMove}},
        MoveCase{"MoveListedOnlyAfterTheLogin",
                 ImapScript()
                     .send("* OK ready\r\n")
                     .answer("CAPABILITY", "* CAPABILITY IMAP4rev1 AUTH=PLAIN\r\n{tag} OK done\r\n")
                     .expect()
                     .send("{tag} OK Logged in\r\n")
                     .answer("CAPABILITY", "* CAPABILITY IMAP4rev1 MOVE\r\n{tag} OK done\r\n")
                     .answer("SELECT inbox", "{tag} OK [READ-WRITE] Select completed\r\n")
                     .answer("LIST \"\" \"\"", "* LIST (\\Noselect) \".\" \"\"\r\n{tag} OK List completed\r\n")
                     .answer("LIST \"\" \"*\"", kListed)
                     .answer(kMove, "{tag} OK Move completed\r\n"),
                 "已归档/发票",
                 MoveOutcome::moved,
                 "UID MOVE",
                 "OK",
                 "OK",
                 false,
                 {kMove},
                 true},
        MoveCase{"CopyDeleteExpungeWithoutMove",
                 listed("UIDPLUS")
                     .answer(kCopy, "{tag} OK [COPYUID 5 7 30] Copy completed\r\n")
                     .answer(kDeleted, "{tag} OK Store completed\r\n")
                     .answer("UID EXPUNGE 7", "* 3 EXPUNGE\r\n{tag} OK Expunge completed\r\n"),
                 "已归档/发票",
                 MoveOutcome::moved,
                 "UID EXPUNGE",
                 "OK",
                 "OK Expunge completed",
                 false,
                 {kCopy, kDeleted, "UID EXPUNGE 7"}},
        MoveCase{
            "WithoutUidplusNothingIsExpunged",
            listed("").answer(kCopy, "{tag} OK Copy completed\r\n").answer(kDeleted, "{tag} OK Store completed\r\n"),
            "已归档/发票",
            MoveOutcome::copied_and_marked_deleted,
            "UID STORE",
            "OK",
            "OK Store completed",
            false,
            {kCopy, kDeleted}},
        MoveCase{"MoveRefused",
                 listed("MOVE").answer(kMove, "{tag} NO [TRYCREATE] Mailbox doesn't exist\r\n"),
                 "已归档/发票",
                 MoveOutcome::not_moved,
                 "UID MOVE",
                 "NO",
                 "NO [TRYCREATE] Mailbox doesn't exist",
                 false,
                 {kMove}},
        MoveCase{"CopyRefused",
                 listed("UIDPLUS").answer(kCopy, "{tag} NO [OVERQUOTA] Quota exceeded\r\n"),
                 "已归档/发票",
                 MoveOutcome::not_moved,
                 "UID COPY",
                 "NO",
                 "NO [OVERQUOTA] Quota exceeded",
                 false,
                 {kCopy}},
        // The copy exists; the original is left as it was.
        MoveCase{"DroppedBetweenCopyAndStore",
                 listed("UIDPLUS").answer(kCopy, "{tag} OK Copy completed\r\n").expect(kDeleted).close(),
                 "已归档/发票",
                 MoveOutcome::copied_only,
                 "UID STORE",
                 "",
                 "服务器关闭了连接",
                 true,
                 {kCopy, kDeleted}},
        MoveCase{"StoreRefusedAfterTheCopy",
                 listed("UIDPLUS")
                     .answer(kCopy, "{tag} OK Copy completed\r\n")
                     .answer(kDeleted, "{tag} NO [CANNOT] flags are read-only\r\n"),
                 "已归档/发票",
                 MoveOutcome::copied_only,
                 "UID STORE",
                 "NO",
                 "NO [CANNOT]",
                 false,
                 {kCopy, kDeleted}},
        MoveCase{"ExpungeRefused",
                 listed("UIDPLUS")
                     .answer(kCopy, "{tag} OK Copy completed\r\n")
                     .answer(kDeleted, "{tag} OK Store completed\r\n")
                     .answer("UID EXPUNGE 7", "{tag} BAD not now\r\n"),
                 "已归档/发票",
                 MoveOutcome::copied_not_expunged,
                 "UID EXPUNGE",
                 "",
                 "服务器拒绝了 UID EXPUNGE 命令",
                 false,
                 {kCopy, kDeleted, "UID EXPUNGE 7"}},
        MoveCase{"MissingFolderIsNotCreated",
                 listed("MOVE"),
                 "已归档/發票",
                 MoveOutcome::folder_missing,
                 "",
                 "",
                 "邮件文件夹 \"已归档/發票\" 在服务器上不存在（名称相近的文件夹: 已归档/发票）",
                 false,
                 {}},
        MoveCase{"InboxIsNoTarget",
                 ImapScript()
                     .send("* OK ready\r\n")
                     .answer("CAPABILITY", "* CAPABILITY IMAP4rev1 AUTH=PLAIN\r\n{tag} OK done\r\n")
                     .expect()
                     .send("{tag} OK [CAPABILITY IMAP4rev1 MOVE] Logged in\r\n")
                     .answer("SELECT inbox", "{tag} OK [READ-WRITE] Select completed\r\n")
                     .answer("LIST \"\" \"\"", "* LIST (\\Noselect) \".\" \"\"\r\n{tag} OK List completed\r\n"),
                 "Inbox",
                 MoveOutcome::folder_refused,
                 "",
                 "",
                 "邮件文件夹不能是收件箱本身",
                 false,
                 {}}),
    [](const ::testing::TestParamInfo<MoveCase>& info) { return std::string(info.param.name); });

// Names quoted with escapes, as atoms and as literals; a server without
// hierarchy (NIL), where a name of several levels is refused unlisted; and a
// LIST line that cannot be read is a failure, not a folder less.
TEST(ListFolders, ReadsEveryFormOfNameAndAServerWithoutHierarchy) {
  ::orvane::test_support::TrustTestCa trust;
  // The full LIST is answered twice, first well and then with a bad line, so list_folders has to
  // ask the server again on its second call. The {8} literal covers the eight bytes of &U9F5aA-.
  ScriptedImapServer server(::orvane::test_support::logged_in_script()
                                .answer("LIST \"\" \"\"", "* LIST (\\Noselect) NIL \"\"\r\n{tag} OK List completed\r\n")
                                .answer("LIST \"\" \"*\"",
                                        "* LIST () NIL \"a \\\"b\\\" \\\\ c\"\r\n* LIST (\\NonExistent) NIL Archive\r\n"
                                        "* LIST (\\HasNoChildren) NIL {8}\r\n&U9F5aA-\r\n{tag} OK List completed\r\n")
                                .answer("LIST \"\" \"*\"", "* LIST () \"..\" \"x\"\r\n{tag} OK List completed\r\n"));
  auto connection = connect_to_email(ConfigDocument{{"mail_password", "secret"}},
                                     MailboxEndpoint{"localhost", server.port(), 10s, 10s}, "archive@example.test");
  ASSERT_NE(connection, nullptr);
  // NIL in place of the separator means a flat server, which is reported as no value and not as an
  // empty character.
  EXPECT_EQ(connection->hierarchy_delimiter(), std::nullopt);
  // Without a separator the "/" cannot be translated, so the name is refused. This runs before
  // list_folders; a LIST sent here would use up the good reply meant for that call.
  EXPECT_EQ(connection->find_folder("已归档/发票").problem_text(),
            "服务器不支持子文件夹，邮件文件夹名称 \"已归档/发票\" 不能含有 \"/\"");
  const std::vector<MailFolder> folders = connection->list_folders();
  ASSERT_EQ(folders.size(), 3u);
  EXPECT_EQ(folders[0].name, "a \"b\" \\ c");
  EXPECT_TRUE(folders[0].selectable);
  EXPECT_EQ(folders[1].name, "Archive");
  // \NonExistent marks a name that is listed but has no mailbox behind it. It stays in the list as
  // not selectable.
  EXPECT_FALSE(folders[1].selectable);
  EXPECT_EQ(folders[2].name, "发票");
  // Both forms are kept: the decoded name for people and for lookups, the encoded one for commands
  // to the server.
  EXPECT_EQ(folders[2].server_name, "&U9F5aA-");
  // Both lookups use the folders already read. A new LIST would get the bad line and throw.
  EXPECT_TRUE(connection->find_folder("发票").exists());
  // Listed but not selectable counts as absent, because no message could be filed there.
  EXPECT_FALSE(connection->find_folder("Archive").exists());
  try {
    // The separator field must be NIL or one quoted character, and ".." is two. The whole call
    // fails, since dropping the line could make an existing folder look missing.
    connection->list_folders();
    ADD_FAILURE() << "a LIST line that cannot be read was taken";
  } catch (const MailboxError& e) {
    EXPECT_STREQ(e.what(), "无法识别的 LIST 回复: () \"..\" \"x\"");
  }
}

// The same against a real server, in both hierarchy separators: the moved
// message leaves the inbox for the Chinese-named folder, and the message
// after it is still fetched by its UID though its number changed.
TEST(MoveMessageOnDovecot, MovesIntoAChineseNamedFolderWhateverTheSeparator) {
  // Returns from the test at once where Dovecot cannot run, before a server is started.
  if (!::orvane::test_support::dovecot_can_run()) GTEST_SKIP() << ::orvane::test_support::kDovecotNeedsRoot;
  ::orvane::test_support::TrustTestCa trust;
  for (const char separator : {'.', '/'}) {
    SCOPED_TRACE(separator);
    DovecotServer dovecot(DovecotServer::Options{.separator = separator});
    // The path is given with "/" for both separators, and so is the move below; only the server's
    // own form differs.
    dovecot.create_folder("已归档/发票");
    for (int i = 1; i <= 3; ++i) dovecot.seed(fmt::format("Subject: m{}\r\n\r\nbody {}\r\n", i, i));
    auto connection = connect_to_email(ConfigDocument{{"mail_password", dovecot.password()}},
                                       MailboxEndpoint{"localhost", dovecot.port()}, dovecot.user());
    ASSERT_NE(connection, nullptr) << dovecot.server_log();
    // Both capabilities are checked first, so the move below is known to have UID MOVE open to it
    // and needs no copy and expunge.
    EXPECT_TRUE(connection->has_capability("MOVE"));
    EXPECT_TRUE(connection->has_capability("UIDPLUS"));
    ASSERT_EQ(connection->select("inbox").status, "OK");
    EXPECT_EQ(connection->hierarchy_delimiter(), separator);
    // What --check-connection shows.
    const MailFolderReport report = check_mail_folders(*connection, {"已归档/发票", "已归档/發票"});
    // Sorted because the order of LIST replies is up to the server. By bytes, INBOX comes before
    // the Chinese names and the parent before its child.
    Lines names = report.folders;
    std::sort(names.begin(), names.end());
    // Only the child was created, yet its parent is listed too, as a level of the hierarchy.
    EXPECT_EQ(names, (Lines{"INBOX", "已归档", "已归档/发票"}));
    ASSERT_EQ(report.wanted.size(), 2u);
    EXPECT_TRUE(report.wanted[0].exists());
    EXPECT_FALSE(report.wanted[1].exists());

    const UidsResult uids = connection->message_uids({"1", "2", "3"});
    // Must hold before the entries are indexed and dereferenced below. The UIDs are taken before
    // the move, while numbers 1 to 3 still fit the messages.
    ASSERT_EQ(uids.uids.size(), 3u);
    const MoveResult moved = connection->move_message(*uids.uids[1], "已归档/发票");
    EXPECT_EQ(moved.outcome, MoveOutcome::moved) << moved.text;
    // After message 2 has left, this one is number 2 but keeps its UID. A fetch by number 3 would
    // find nothing.
    const FetchResult third = connection->fetch_message(*uids.uids[2]);
    EXPECT_EQ(third.message, "Subject: m3\r\n\r\nbody 3\r\n");

    // Tried with a message that is still in the inbox, so the check below that m1 is there shows
    // that a missing folder costs nothing.
    const MoveResult missing = connection->move_message(*uids.uids[0], "已归档/發票");
    EXPECT_EQ(missing.outcome, MoveOutcome::folder_missing);
    EXPECT_EQ(missing.text, "邮件文件夹 \"已归档/發票\" 在服务器上不存在（名称相近的文件夹: 已归档/发票）");
    connection->logout();

    // Read from the server's side after the logout, which shows where the messages really are and
    // not what the connection reported.
    const std::vector<InboxMessage> inbox = dovecot.inbox();
    ASSERT_EQ(inbox.size(), 2u);
    EXPECT_EQ(inbox[0].subject, "m1");
    EXPECT_EQ(inbox[1].subject, "m3");
    const std::vector<InboxMessage> filed = dovecot.folder("已归档/发票");
    ASSERT_EQ(filed.size(), 1u);
    EXPECT_EQ(filed[0].subject, "m2");
    EXPECT_FALSE(filed[0].seen());  // moved as it was: the flags travel with it
  }
}

}  // namespace
}  // namespace orvane
