// Host-only: the servers here are scripted TLS servers on POSIX sockets.
#include "mailbox/mailbox_connection.h"

#include <functional>
#include <optional>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "mailbox/connect.h"
#include "mailbox/mailbox_error.h"
#include "platform/console.h"
#include "support/scripted_imap_server.h"
#include "support/test_certificates.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using ::orvane::test_support::ImapScript;
using ::orvane::test_support::logged_in_script;
using ::orvane::test_support::ScriptedImapServer;
using Lines = std::vector<std::string>;

const Lines kLogin{"CAPABILITY", R"(LOGIN archive@example.test "secret")"};
// "{tag}" stands for the tag of the command being answered, and "{tag-1}" in later scripts for the
// one before it. The UIDVALIDITY of 7 is what uid_validity() has to report.
const std::string kSelected =
    "* 3 EXISTS\r\n* OK [UIDVALIDITY 7] UIDs valid\r\n{tag} OK [READ-WRITE] Select completed\r\n";

// Each session starts with the two login commands, so a test only lists what it sends after them.
Lines with_login(Lines commands) {
  commands.insert(commands.begin(), kLogin.begin(), kLogin.end());
  return commands;
}

// Turns a failure into its text, so that a missing failure shows up as a plain mismatch.
// Exceptions of other types are not caught here.
std::string error_of(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const MailboxError& e) {
    return e.what();
  }
  return "(no failure)";
}

class MailboxSession : public ::testing::Test {
 protected:
  // Logs in to a scripted server. The reply limit is chosen by the test: 300 ms where the limit
  // itself has to strike, and 60 s where something else has to end the wait.
  std::unique_ptr<MailboxConnection> log_in(const ScriptedImapServer& server,
                                            std::chrono::milliseconds reply_timeout = 10s) {
    const MailboxEndpoint endpoint{"localhost", server.port(), 10s, reply_timeout};
    auto connection = connect_to_email(ConfigDocument{{"mail_password", "secret"}}, endpoint, "archive@example.test");
    // Stops the test with a clear reason, before a caller dereferences the null connection.
    if (!connection) throw std::runtime_error("login to the scripted server failed");
    return connection;
  }

  ::orvane::test_support::TrustTestCa trust_;
};

TEST_F(MailboxSession, SendsTheExactCommandsAndShapesTheirData) {
  // Holds a line end, a brace and something that looks like our tagged line.
  const std::string message = "Subject: hi\r\n\r\nA0003 OK {5}\r\nbody)\r\n";
  // Message numbers and UIDs differ on purpose: number 3 is UID 17, so a mix-up of the two would
  // send a command the script does not expect. The reply to UID FETCH starts with a flag update
  // for the same message, which has no body and must not be taken as the answer.
  ScriptedImapServer server(
      logged_in_script()
          .answer("SELECT inbox", kSelected)
          .answer("SEARCH UNSEEN", "* SEARCH 1 3 4 5 9\r\n{tag} OK Search completed\r\n")
          // Message 9 is gone: no UID for it.
          .answer("FETCH 1,3:5,9 (UID)",
                  "* 1 FETCH (UID 11)\r\n* 3 FETCH (FLAGS (\\Seen) UID 17)\r\n* 4 FETCH (UID 18)\r\n"
                  "* 5 FETCH (UID 20)\r\n{tag} OK Fetch completed\r\n")
          .answer("UID FETCH 17 (BODY.PEEK[])", "* 3 FETCH (FLAGS (\\Recent))\r\n* 3 FETCH (UID 17 BODY[] {" +
                                                    std::to_string(message.size()) + "}\r\n" + message +
                                                    ")\r\n{tag} OK Fetch completed\r\n")
          .answer("UID STORE 17:18,20 +FLAGS (\\Seen)", "* 3 FETCH (FLAGS (\\Seen))\r\n{tag} OK Store completed\r\n")
          .answer("LOGOUT", "* BYE Logging out\r\n{tag} OK Logout completed\r\n"));
  const auto connection = log_in(server);

  EXPECT_EQ(connection->select("inbox").status, "OK");
  const SearchResult search = connection->search("UNSEEN");
  EXPECT_EQ(search.status, "OK");
  // Each SEARCH response becomes one entry, without its "* SEARCH " prefix; the numbers are not
  // split here.
  EXPECT_EQ(search.data, Lines{"1 3 4 5 9"});
  EXPECT_EQ(connection->uid_validity(), 7u);

  const UidsResult uids = connection->message_uids({"1", "3", "4", "5", "9"});
  EXPECT_EQ(uids.status, "OK");
  // One entry for each number asked for, in the same order. Number 9 keeps its place as an empty
  // entry, or later UIDs would shift onto the wrong messages.
  EXPECT_EQ(uids.uids, (std::vector<std::optional<std::uint32_t>>{11, 17, 18, 20, std::nullopt}));

  const FetchResult fetch = connection->fetch_message(17);
  EXPECT_EQ(fetch.status, "OK");
  // The literal is read by its announced byte count, so the "A0003 OK {5}" line within it is
  // neither a reply nor the start of another literal.
  EXPECT_EQ(fetch.message, message);

  // The UIDs are given out of order and go out sorted, with neighbours joined: 20, 17, 18 becomes
  // "17:18,20". Message bodies are read with BODY.PEEK, which does not set \Seen, so this command
  // is what marks them.
  EXPECT_EQ(connection->store({20, 17, 18}, "+FLAGS", "\\Seen").status, "OK");
  connection->logout();
  EXPECT_TRUE(server.wait_until_idle());
  EXPECT_EQ(server.commands(),
            with_login({"SELECT inbox", "SEARCH UNSEEN", "FETCH 1,3:5,9 (UID)", "UID FETCH 17 (BODY.PEEK[])",
                        "UID STORE 17:18,20 +FLAGS (\\Seen)", "LOGOUT"}));
  EXPECT_TRUE(server.mismatches().empty());
}

TEST_F(MailboxSession, RepliesWithoutDataComeBackAsStatuses) {
  // The script answers equal commands with different replies in turn, so the calls below must keep
  // this order.
  ScriptedImapServer server(
      logged_in_script()
          .answer("SELECT inbox", kSelected)
          .answer("SEARCH UNSEEN", "{tag} NO Search failed\r\n")
          .answer("SEARCH UNSEEN", "{tag} OK but no data\r\n")
          .answer("SEARCH UNSEEN", "* SEARCH\r\n{tag} OK nothing matched\r\n")
          .answer("UID FETCH 2 (BODY.PEEK[])", "{tag} OK [EXPUNGEISSUED] gone\r\n")
          .answer("UID FETCH 2 (BODY.PEEK[])", "* 2 FETCH (FLAGS (\\Seen) BODY[] NIL)\r\n{tag} OK gone\r\n")
          .answer("UID FETCH 2 (BODY.PEEK[])", "{tag} NO cannot\r\n")
          .answer("UID STORE 2 +FLAGS (\\Seen)", "{tag} NO cannot\r\n"));
  const auto connection = log_in(server);
  connection->select("inbox");

  const SearchResult refused = connection->search("UNSEEN");
  EXPECT_EQ(refused.status, "NO");
  EXPECT_FALSE(refused.data);
  const SearchResult silent = connection->search("UNSEEN");
  EXPECT_EQ(silent.status, "OK");
  EXPECT_FALSE(silent.data);
  const SearchResult empty = connection->search("UNSEEN");
  // An empty SEARCH response is data, a single empty entry, and means that nothing matched. The
  // case before it had no SEARCH response at all and yields no data, although both end in OK.
  EXPECT_EQ(empty.data, Lines{""});

  // A message that has gone can still end in OK, either without a response or with NIL as the
  // body. A caller therefore has to check the message as well as the status.
  const FetchResult none = connection->fetch_message(2);
  EXPECT_EQ(none.status, "OK");
  EXPECT_FALSE(none.message);
  const FetchResult nil = connection->fetch_message(2);
  EXPECT_EQ(nil.status, "OK");
  EXPECT_FALSE(nil.message);
  EXPECT_EQ(connection->fetch_message(2).status, "NO");
  EXPECT_EQ(connection->store({2}, "+FLAGS", "\\Seen").status, "NO");
}

TEST_F(MailboxSession, CommandsTheStateForbidsFailWithoutBeingSent) {
  // The script knows only SELECT and LOGOUT. The list of commands checked at the end shows that
  // none of the refused calls reached the server.
  ScriptedImapServer server(logged_in_script()
                                .answer("SELECT nosuchbox", "{tag} NO Mailbox doesn't exist: nosuchbox\r\n")
                                .answer("LOGOUT", "* BYE Logging out\r\n{tag} OK Logout completed\r\n"));
  const auto connection = log_in(server);
  EXPECT_EQ(connection->select("nosuchbox").status, "NO");
  // A failed SELECT leaves the session logged in with no mailbox selected, the state named in this
  // text.
  EXPECT_EQ(error_of([&] { connection->search("UNSEEN"); }), "连接状态（已登录但未选择邮箱）不允许 SEARCH 命令");
  EXPECT_EQ(error_of([&] { connection->fetch_message(1); }), "连接状态（已登录但未选择邮箱）不允许 FETCH 命令");
  // Numbers come from the server's SEARCH data; a range would touch other
  // messages than the one meant.
  EXPECT_EQ(error_of([&] { connection->message_uids({"1:*"}); }), "无效的邮件编号: 1:*");
  // No mailbox is selected here either, yet the error names the argument: arguments are checked
  // before the state. An empty set is refused because it would give a command without a message.
  EXPECT_EQ(error_of([&] { connection->message_uids({}); }), "没有要查询 UID 的邮件");
  EXPECT_EQ(error_of([&] { connection->fetch_message(0); }), "无效的邮件 UID: 0");
  EXPECT_EQ(error_of([&] { connection->store({}, "+FLAGS", "\\Seen"); }), "无效的邮件 UID 集合");
  connection->logout();
  EXPECT_EQ(error_of([&] { connection->select("inbox"); }), "连接状态（已退出）不允许 SELECT 命令");
  EXPECT_EQ(server.commands(), with_login({"SELECT nosuchbox", "LOGOUT"}));
}

// `count` untagged flag updates, as a server may send them unasked.
std::string flag_updates(int count) {
  std::string lines;
  for (int i = 0; i < count; ++i) lines += "* 1 FETCH (FLAGS ())\r\n";
  return lines;
}

// `count` untagged SEARCH responses: data the reply keeps.
std::string search_responses(int count) {
  std::string lines;
  for (int i = 0; i < count; ++i) lines += "* SEARCH 1\r\n";
  return lines;
}

// Doubled braces are how fmt writes a single one, so "late" becomes "{4}", a line end and "late".
// The size counts bytes, as IMAP requires.
std::string literal(std::string_view bytes) { return fmt::format("{{{}}}\r\n{}", bytes.size(), bytes); }

// Whatever else the server sends around it, a FETCH answer is the BODY[]
// item of the message asked for, known by its UID: its sequence number may
// have changed with an expunge.
TEST_F(MailboxSession, AFetchAnswerIsTakenOnlyForTheMessageAskedFor) {
  const std::string message = "Subject: three\r\n\r\nbody\r\n";
  struct Case {
    const char* name;
    std::string reply;  // to UID FETCH 30, before the tagged OK
    std::optional<std::string> taken;
  };
  // The UID may come after the literal, so a body can only be judged once its whole response has
  // been read. The flag updates number 100001, above the limit of 100000 for data responses, and
  // pass because they are not kept as data. "* 30 FETCH (UID 3" is refused since 30 is only its
  // sequence number, and a UID within the FLAGS list is not an item of the response.
  const Case cases[] = {
      {"plain", "* 3 FETCH (UID 30 BODY[] " + literal(message) + ")\r\n", message},
      {"UID after the literal, the number changed by an expunge",
       "* 1 EXPUNGE\r\n* 2 FETCH (BODY[] " + literal(message) + " UID 30)\r\n", message},
      {"flags in the same response", "* 3 FETCH (FLAGS (\\Seen) UID 30 BODY[] " + literal(message) + ")\r\n", message},
      {"lower case items", "* 3 FETCH (uid 30 body[] " + literal(message) + ")\r\n", message},
      {"another message's body first",
       "* 4 FETCH (UID 40 BODY[] " + literal("other") + ")\r\n* 3 FETCH (UID 30 BODY[] " + literal(message) + ")\r\n",
       message},
      {"another item's literal first",
       "* 3 FETCH (UID 30 BODY[HEADER] " + literal("Subject: x\r\n\r\n") + " BODY[] " + literal(message) + ")\r\n",
       message},
      {"a second body is ignored",
       "* 3 FETCH (UID 30 BODY[] " + literal(message) + ")\r\n* 3 FETCH (UID 30 BODY[] " + literal("late") + ")\r\n",
       message},
      {"a flood of flag updates around it",
       flag_updates(100'001) + "* 3 FETCH (UID 30 BODY[] " + literal(message) + ")\r\n", message},
      {"only another message", "* 4 FETCH (UID 40 BODY[] " + literal(message) + ")\r\n", std::nullopt},
      {"the number asked for as a sequence number", "* 30 FETCH (UID 3 BODY[] " + literal(message) + ")\r\n",
       std::nullopt},
      {"no UID item", "* 3 FETCH (BODY[] " + literal(message) + ")\r\n", std::nullopt},
      {"the UID inside a list", "* 3 FETCH (FLAGS (UID 30) BODY[] " + literal(message) + ")\r\n", std::nullopt},
      {"only a part", "* 3 FETCH (UID 30 BODY[1] " + literal(message) + ")\r\n", std::nullopt},
      {"only a header", "* 3 FETCH (UID 30 BODY[HEADER] " + literal(message) + ")\r\n", std::nullopt},
      {"a look-alike item", "* 3 FETCH (UID 30 XBODY[] " + literal(message) + ")\r\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedImapServer server(logged_in_script()
                                  .answer("SELECT inbox", kSelected)
                                  .answer("UID FETCH 30 (BODY.PEEK[])", c.reply + "{tag} OK Fetch completed\r\n")
                                  .answer("LOGOUT", "* BYE Logging out\r\n{tag} OK Logout completed\r\n"));
    const auto connection = log_in(server);
    connection->select("inbox");
    const FetchResult fetched = connection->fetch_message(30);
    // An answer for another message is no failure of the command: the status stays OK and only the
    // message is absent.
    EXPECT_EQ(fetched.status, "OK");
    EXPECT_EQ(fetched.message, c.taken);
    // Logging out afterwards shows that the reply was read to its end, even where nothing was
    // taken from it.
    EXPECT_NO_THROW(connection->logout());
  }
}

// The next message is asked for before the current one is marked: its reply
// comes first and is kept until it is taken.
TEST_F(MailboxSession, AFetchSentAheadIsKeptWhileTheStoreIsAnswered) {
  const std::string message = "Subject: two\r\n\r\nbody\r\n";
  // The server waits for both commands before it sends anything, so a client that waited for the
  // FETCH reply before sending STORE would get no further.
  ScriptedImapServer server(logged_in_script()
                                .answer("SELECT inbox", kSelected)
                                .expect("UID FETCH 2 (BODY.PEEK[])")
                                .expect("UID STORE 1 +FLAGS (\\Seen)")
                                .send("* 2 FETCH (UID 2 BODY[] " + literal(message) +
                                      ")\r\n{tag-1} OK Fetch completed\r\n"
                                      "* 1 FETCH (FLAGS (\\Seen))\r\n{tag} OK Store completed\r\n")
                                .answer("LOGOUT", "* BYE Logging out\r\n{tag} OK Logout completed\r\n"));
  const auto connection = log_in(server);
  connection->select("inbox");
  // Sends the command and returns at once; the ticket is what later finds its reply.
  const FetchTicket ticket = connection->request_message(2);
  // The reply to FETCH arrives first, so store() has to read it and set it aside before it gets to
  // its own. The flag update that follows belongs to the STORE.
  EXPECT_EQ(connection->store({1}, "+FLAGS", "\\Seen").status, "OK");
  const FetchResult fetched = connection->take_message(ticket);
  EXPECT_EQ(fetched.status, "OK");
  EXPECT_EQ(fetched.message, message);
  EXPECT_NO_THROW(connection->logout());
  EXPECT_EQ(server.commands(),
            with_login({"SELECT inbox", "UID FETCH 2 (BODY.PEEK[])", "UID STORE 1 +FLAGS (\\Seen)", "LOGOUT"}));
  EXPECT_TRUE(server.mismatches().empty());
}

// A FETCH sent ahead fails on its own, when it is taken: a refusal leaves
// the connection usable; a BYE or a cut literal is the FETCH's failure,
// whose reply came first, while the STORE sent behind it is left without an
// answer (UnansweredCommand: whether the server applied it is unknown); and
// a connection already broken fails the next request unsent.
TEST_F(MailboxSession, AFetchSentAheadFailsWhenItIsTaken) {
  const std::string logout_reply = "* BYE Logging out\r\n{tag} OK Logout completed\r\n";
  struct Case {
    const char* name;
    ImapScript script;  // after FETCH 2 and STORE 1 were received
    std::string store_outcome;
    std::string fetch_error;
    bool logout_still_works;
  };
  const std::string kUnanswered = "unanswered: 连接在服务器回复 STORE 命令之前已中断";
  // The common start of the scripts. Each case below extends its own copy, so the steps of one
  // case do not get into another.
  const ImapScript sent = ImapScript(logged_in_script())
                              .answer("SELECT inbox", kSelected)
                              .expect("UID FETCH 2 (BODY.PEEK[])")
                              .expect("UID STORE 1 +FLAGS (\\Seen)");
  // With BAD only the FETCH is refused, and the STORE behind it still gets its OK. In the last
  // case 100 bytes were announced and 3 came, which leaves the 97 in the message.
  const Case cases[] = {
      {"BAD",
       ImapScript(sent)
           .send("{tag-1} BAD Error in IMAP command FETCH\r\n{tag} OK Store completed\r\n")
           .answer("LOGOUT", logout_reply),
       "OK", "服务器拒绝了 FETCH 命令: BAD Error in IMAP command FETCH", true},
      {"BYE", ImapScript(sent).send("* BYE Server shutting down\r\n").close(), kUnanswered,
       "服务器断开了连接: * BYE Server shutting down", false},
      {"closed in its literal", ImapScript(sent).send("* 2 FETCH (BODY[] {100}\r\nabc").close(), kUnanswered,
       "服务器在数据中途关闭了连接（还差 97 字节）", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedImapServer server(c.script);
    const auto connection = log_in(server);
    connection->select("inbox");
    const FetchTicket ticket = connection->request_message(2);
    std::string stored;
    // The prefix keeps the two kinds of failure apart: an unanswered STORE may have been applied,
    // so it must not look like one that was refused.
    try {
      stored = connection->store({1}, "+FLAGS", "\\Seen").status;
    } catch (const UnansweredCommand& e) {
      stored = std::string("unanswered: ") + e.what();
    } catch (const MailboxError& e) {
      stored = e.what();
    }
    EXPECT_EQ(stored, c.store_outcome);
    // The failure of the FETCH surfaces here and not in store(), although store() was the call
    // that read it.
    EXPECT_EQ(error_of([&] { connection->take_message(ticket); }), c.fetch_error);
    if (c.logout_still_works) {
      EXPECT_NO_THROW(connection->logout());
    } else {
      // On a broken connection request_message() still hands out a ticket. The error comes when it
      // is taken, and quotes the failure that broke the connection.
      const FetchTicket next = connection->request_message(3);
      EXPECT_EQ(error_of([&] { connection->take_message(next); }),
                fmt::format("连接已中断（{}），无法发送 FETCH 命令", c.fetch_error));
    }
    EXPECT_TRUE(server.mismatches().empty());
  }
}

TEST_F(MailboxSession, FailuresAreRaisedAndBrokenConnectionsStayBroken) {
  const ImapScript selected = logged_in_script().answer("SELECT inbox", kSelected);
  const std::string logout_reply = "* BYE Logging out\r\n{tag} OK Logout completed\r\n";
  const auto select = [](MailboxConnection& c) { c.select("inbox"); };
  // The operations select the mailbox themselves, so a failure in select() ends them before the
  // second command is sent. The tagged READ-ONLY case relies on that.
  const auto search = [](MailboxConnection& c) {
    c.select("inbox");
    c.search("UNSEEN");
  };
  const auto fetch = [](MailboxConnection& c) {
    c.select("inbox");
    c.fetch_message(1);
  };
  struct Case {
    const char* name;
    ImapScript script;
    std::function<void(MailboxConnection&)> operation;
    std::string error;        // the whole text, or its start when it ends in "…"
    bool logout_still_works;  // the connection survived the failure
  };
  // A refused command or a read-only mailbox leaves the session in step, so it can still log out.
  // After an unknown line, a timeout or a cut literal nobody can tell where the next reply starts,
  // so the connection counts as broken. 900000000 bytes are below the limit of 1073741824 and are
  // read until the server closes, with 899999997 missing. 99999999999 bytes are refused on the
  // announcement alone: that server stalls, and waiting for the data would end in the timeout
  // message instead.
  const Case cases[] = {
      {"READ-ONLY untagged",
       logged_in_script()
           .answer("SELECT inbox", "* OK [READ-ONLY] no write access\r\n{tag} OK Select completed\r\n")
           .answer("LOGOUT", logout_reply),
       select, "邮箱 inbox 只能以只读方式打开 (READ-ONLY)，无法标记邮件", true},
      {"READ-ONLY tagged",
       logged_in_script()
           .answer("SELECT inbox", "{tag} OK [READ-ONLY] Select completed\r\n")
           .answer("LOGOUT", logout_reply),
       search, "邮箱 inbox 只能以只读方式打开 (READ-ONLY)，无法标记邮件", true},
      {"BAD",
       ImapScript(selected)
           .answer("SEARCH UNSEEN", "{tag} BAD Error in IMAP command SEARCH: Unknown argument\r\n")
           .answer("LOGOUT", logout_reply),
       search, "服务器拒绝了 SEARCH 命令: BAD Error in IMAP command SEARCH: Unknown argument", true},
      {"BYE mid-session", ImapScript(selected).expect("SEARCH UNSEEN").send("* BYE Server shutting down\r\n").close(),
       search, "服务器断开了连接: * BYE Server shutting down", false},
      {"garbage line", ImapScript(selected).expect("UID FETCH 1 (BODY.PEEK[])").send("garbage here\r\n").stall(), fetch,
       "无法识别的服务器回复: garbage here", false},
      {"foreign tag", ImapScript(selected).expect("UID FETCH 1 (BODY.PEEK[])").send("Z999 OK what\r\n").stall(), fetch,
       "无法识别的服务器回复: Z999 OK what", false},
      {"stalled reply", ImapScript(selected).expect("UID FETCH 1 (BODY.PEEK[])").stall(), fetch,
       "等待服务器回复超时（0.3 秒）", false},
      {"closed in a literal",
       ImapScript(selected).expect("UID FETCH 1 (BODY.PEEK[])").send("* 1 FETCH (BODY[] {100}\r\nabc").close(), fetch,
       "服务器在数据中途关闭了连接（还差 97 字节）", false},
      {"reset in a literal",
       ImapScript(selected).expect("UID FETCH 1 (BODY.PEEK[])").send("* 1 FETCH (BODY[] {100}\r\nabc").reset(), fetch,
       "读取服务器数据失败: Connection reset by peer", false},
      {"announced more than sent",
       ImapScript(selected).expect("UID FETCH 1 (BODY.PEEK[])").send("* 1 FETCH (BODY[] {900000000}\r\nabc").close(),
       fetch, "服务器在数据中途关闭了连接（还差 899999997 字节）", false},
      {"announced more than allowed",
       ImapScript(selected).expect("UID FETCH 1 (BODY.PEEK[])").send("* 1 FETCH (BODY[] {99999999999}\r\nabc").stall(),
       fetch, "服务器声明的数据过大（99999999999 字节，上限 1073741824 字节）", false},
      {"flood of data responses", ImapScript(selected).expect("SEARCH UNSEEN").send(search_responses(100'001)).stall(),
       search, "服务器对 SEARCH 命令返回的数据响应过多（超过 100000 个）", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedImapServer server(c.script);
    // The short limit ends the stalled case quickly, and it is the 0.3 seconds in its message.
    const auto connection = log_in(server, 300ms);
    EXPECT_EQ(error_of([&] { c.operation(*connection); }), c.error);
    if (c.logout_still_works) {
      EXPECT_NO_THROW(connection->logout());
      // Proves that LOGOUT was really sent, and that logout() did not just close the connection.
      EXPECT_EQ(server.commands().back(), "LOGOUT");
    } else {
      // A broken connection makes logout() fail with the earlier failure in its text, and LOGOUT
      // is not sent.
      const std::string failure = error_of([&] { connection->logout(); });
      EXPECT_EQ(failure.rfind("连接已中断（", 0), 0u) << failure;
      EXPECT_NE(server.commands().back(), "LOGOUT");
    }
    // logout() closes TLS and TCP whatever became of the reply.
    EXPECT_TRUE(server.wait_until_idle());
    EXPECT_TRUE(server.mismatches().empty());
  }
}

TEST_F(MailboxSession, LogoutCompletesWhenTheServerClosesAfterItsBye) {
  // The server closes without the tagged OK. After a LOGOUT the BYE is answer enough, whereas in
  // the middle of a session it is a failure.
  ScriptedImapServer server(logged_in_script().expect("LOGOUT").send("* BYE Logging out\r\n").close());
  const auto connection = log_in(server);
  EXPECT_NO_THROW(connection->logout());
}

// Fetches message 1 while the user presses Ctrl+C after 300 ms.
void fetch_interrupted_by_ctrl_c(MailboxConnection& connection) {
  InterruptScope scope;
  // The request has to come from a second thread, since this one is blocked in fetch_message().
  std::thread user([] {
    std::this_thread::sleep_for(300ms);
    request_interrupt();
  });
  EXPECT_THROW(connection.fetch_message(1), InterruptRequested);
  // Must run before the thread object goes out of scope, as destroying a thread that was not
  // joined ends the program. EXPECT_THROW does not leave the function when it fails, so this line
  // is reached then too.
  user.join();
  // Withdraws the request, so that it does not interrupt the logout that comes next.
  clear_interrupt_request();
}

TEST_F(MailboxSession, CtrlCStopsAFetchAndLogoutStillWorks) {
  // The literal announces 10 bytes and stops after 5. The other 5 and the end of the FETCH reply
  // come only once LOGOUT has arrived, so logout() must send its command first and then read
  // through the rest to find its own reply.
  ScriptedImapServer server(ImapScript(logged_in_script())
                                .answer("SELECT inbox", kSelected)
                                .expect("UID FETCH 1 (BODY.PEEK[])")
                                .send("* 1 FETCH (BODY[] {10}\r\n01234")
                                .expect("LOGOUT")
                                .send("56789)\r\n{tag-1} OK Fetch completed\r\n* BYE Logging out\r\n"
                                      "{tag} OK Logout completed\r\n"));
  const auto connection = log_in(server, 60s);
  connection->select("inbox");
  fetch_interrupted_by_ctrl_c(*connection);
  EXPECT_NO_THROW(connection->logout());
  EXPECT_EQ(server.commands(), with_login({"SELECT inbox", "UID FETCH 1 (BODY.PEEK[])", "LOGOUT"}));
}

// Each byte comes well within the silence limit, but the reply would take
// as long as the server likes: a span of the reply time limit that brings
// too little ends it.
TEST_F(MailboxSession, AServerThatDribblesItsReplyIsGivenUpOn) {
  // The reply has 25 bytes before the 200 of its literal, and at 20 ms a byte takes about 4.5
  // seconds. No gap comes near 300 ms, so a limit on silence alone would not strike; only some 15
  // bytes arrive in each 300 ms.
  ScriptedImapServer server(ImapScript(logged_in_script())
                                .answer("SELECT inbox", kSelected)
                                .expect("UID FETCH 1 (BODY.PEEK[])")
                                .dribble("* 1 FETCH (BODY[] {200}\r\n" + std::string(200, 'x'), 20ms));
  const auto connection = log_in(server, 300ms);
  connection->select("inbox");
  const std::string failure = error_of([&] { connection->fetch_message(1); });
  // Only the start is compared, because the number of bytes received depends on timing.
  EXPECT_EQ(failure.rfind("服务器发送数据过慢（0.3 秒内只收到 ", 0), 0u) << failure;
}

// After Ctrl+C cut a reply short, the logout may not wait out the reply
// time limit on a server that stalls: the user asked to stop. It closes
// and says so instead of failing.
TEST_F(MailboxSession, LogoutAfterCtrlCGivesUpOnAStalledServerSoon) {
  ScriptedImapServer server(ImapScript(logged_in_script())
                                .answer("SELECT inbox", kSelected)
                                .expect("UID FETCH 1 (BODY.PEEK[])")
                                .send("* 1 FETCH (BODY[] {10}\r\n01234")
                                .stall());
  const auto connection = log_in(server, 60s);
  connection->select("inbox");
  fetch_interrupted_by_ctrl_c(*connection);
  const auto start = std::chrono::steady_clock::now();
  // Starts as true, so the check below passes only if logout() returned false.
  bool logged_out = true;
  EXPECT_NO_THROW(logged_out = connection->logout());
  EXPECT_FALSE(logged_out);
  // Far below the reply limit of 60 seconds, which shows that logout() did not wait that long,
  // with room for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_EQ(server.commands(), with_login({"SELECT inbox", "UID FETCH 1 (BODY.PEEK[])", "LOGOUT"}));
}

// Ctrl+C while a message is filed and the next one is on its way: nobody
// takes that reply, so logout reads past it, and closes soon, without an
// error, on a server that never sends it.
TEST_F(MailboxSession, LogoutReadsPastAFetchSentAhead) {
  const std::string message = "Subject: two\r\n\r\nbody\r\n";
  const ImapScript sent =
      ImapScript(logged_in_script()).answer("SELECT inbox", kSelected).expect("UID FETCH 2 (BODY.PEEK[])");
  struct Case {
    const char* name;
    ImapScript script;
    bool logged_out;
  };
  // In the first case the FETCH reply is complete, so logout() reads over it, finds its own answer
  // and returns true. In the second the literal stays 5 bytes short, and logout() returns false
  // instead of throwing.
  const Case cases[] = {
      {"answered",
       ImapScript(sent)
           .send("* 2 FETCH (UID 2 BODY[] " + literal(message) + ")\r\n{tag} OK Fetch completed\r\n")
           .answer("LOGOUT", "* BYE Logging out\r\n{tag} OK Logout completed\r\n"),
       true},
      {"stalled", ImapScript(sent).send("* 2 FETCH (BODY[] {10}\r\n01234").stall(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedImapServer server(c.script);
    const auto connection = log_in(server, 60s);
    connection->select("inbox");
    // The ticket is dropped on purpose, so the reply is still outstanding when logout() starts.
    connection->request_message(2);
    // Set to the opposite of the expected value, so that a logout() that throws cannot pass the
    // comparison by chance.
    bool logged_out = !c.logged_out;
    EXPECT_NO_THROW(logged_out = connection->logout());
    EXPECT_EQ(logged_out, c.logged_out);
    // LOGOUT goes out in both cases, also when the reply before it never ends.
    EXPECT_EQ(server.commands(), with_login({"SELECT inbox", "UID FETCH 2 (BODY.PEEK[])", "LOGOUT"}));
  }
}

}  // namespace
}  // namespace orvane
