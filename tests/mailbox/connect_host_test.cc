// Host-only: the servers here are scripted TLS servers on POSIX sockets.
#include "mailbox/connect.h"

#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "mailbox/provider_advice.h"
#include "mailbox/provider_refusals.h"
#include "platform/console.h"
#include "support/log_capture.h"
#include "support/scripted_imap_server.h"
#include "support/test_certificates.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using ::orvane::test_support::CertificateFiles;
using ::orvane::test_support::ImapScript;
using ::orvane::test_support::LogCapture;
using ::orvane::test_support::ScriptedImapServer;
using ::orvane::test_support::TestCertificates;
using Lines = std::vector<std::string>;

// Drives connect_to_email against servers that follow a script, and checks what each side can see:
// the commands the server received and the lines the client logged. A test builds an ImapScript,
// starts a ScriptedImapServer on it, and dials its port with a password held in a one-key
// configuration. A refused connect must come back as a null pointer with one logged reason, while
// an interrupt must come out as an exception. The log capture has to exist before the connect,
// because most tests compare the whole list of lines.
constexpr const char* kUser = "archive@example.test";
// Holds a double quote and a backslash, the two characters that an IMAP quoted string must escape,
// so a login that forgets either one fails the command comparison.
constexpr const char* kPassword = "pa\"ss\\word";
// The escaped form on the wire: pa"ss\word becomes "pa\"ss\\word", with a backslash put before the
// quote and before the backslash. The user name goes out unquoted. The recorded commands carry no
// tag.
constexpr const char* kQuotedLogin = R"(LOGIN archive@example.test "pa\"ss\\word")";

// Takes a ConfigDocument and not a string, so that a case can also store a value of the wrong
// type, such as the number 123456.
ConfigDocument config_with_password(ConfigDocument password) {
  return ConfigDocument{{"mail_password", std::move(password)}};
}

// The two limits are separate: the first covers connecting, TLS handshake included, the second
// each wait for a reply. A timeout test shortens just one of them, and the other stays far enough
// away not to fire first.
MailboxEndpoint loopback(int port, std::chrono::milliseconds connect = 10s, std::chrono::milliseconds reply = 10s) {
  return {"localhost", port, connect, reply};
}

class ConnectToEmail : public ::testing::Test {
 protected:
  ::orvane::test_support::TrustTestCa trust_;
};

// The whole exchange for a good login is two commands and two log lines; comparing complete lists
// also catches an extra command or an extra line.
TEST_F(ConnectToEmail, LogsInWithTheQuotedPasswordAndWritesTwoLines) {
  ScriptedImapServer server(::orvane::test_support::logged_in_script());
  LogCapture log;
  const auto connection = connect_to_email(config_with_password(kPassword), loopback(server.port()), kUser);
  EXPECT_NE(connection, nullptr);
  EXPECT_EQ(server.commands(), (Lines{"CAPABILITY", kQuotedLogin}));
  EXPECT_EQ(log.lines(), (Lines{fmt::format("正在连接到邮箱服务器: localhost:{}", server.port()), "邮箱登录成功！"}));
}

TEST_F(ConnectToEmail, EveryRefusalIsOneLineAndNoConnection) {
  // The shared openings are const and each case extends a copy, ImapScript(greeted) or
  // ImapScript(capable), so the steps of one case never end up in another.
  const ImapScript greeted = ImapScript().send("* OK ready\r\n");
  const ImapScript capable =
      ImapScript(greeted).answer("CAPABILITY", "* CAPABILITY IMAP4rev1 AUTH=PLAIN\r\n{tag} OK done\r\n");
  struct Case {
    const char* name;
    ImapScript script;
    // A ConfigDocument, so that the last case can pass a number where text is required.
    ConfigDocument password;
    // What the server must have received by the time of the refusal. An empty list means that the
    // client gave up before its first command; CAPABILITY alone means that the password was never
    // sent.
    Lines commands;
    std::string error;
  };
  // The echo cases pin how the password is masked. Both the quoted form, with its quotes, and the
  // raw form turn into ***. The long text is 304 characters with the raw password and 297 once
  // masked, and must come through whole. The password "x" is masked where it stands alone, but the
  // x inside "example" stays. Passwords with characters that cannot be sent are refused after
  // CAPABILITY and before LOGIN. The NUL case gives its length, 4 + 1 + 4 = 9, because a plain C
  // string would end at "pass".
  const Case cases[] = {
      {"greeting BYE", ImapScript().send("* BYE too busy\r\n"), kPassword, {}, "服务器的问候不是 OK: * BYE too busy"},
      {"greeting PREAUTH", ImapScript().send("* PREAUTH hi\r\n"), kPassword, {}, "服务器的问候不是 OK: * PREAUTH hi"},
      {"greeting garbage", ImapScript().send("hello there\r\n"), kPassword, {}, "服务器的问候不是 OK: hello there"},
      {"closed before greeting", ImapScript().close(), kPassword, {}, "服务器没有发送问候就关闭了连接"},
      {"not IMAP4rev1",
       ImapScript(greeted).answer("CAPABILITY", "* CAPABILITY IMAP2 AUTH=PLAIN\r\n{tag} OK\r\n"),
       kPassword,
       {"CAPABILITY"},
       "服务器不支持 IMAP4rev1: CAPABILITY IMAP2 AUTH=PLAIN"},
      {"no capability list",
       ImapScript(greeted).answer("CAPABILITY", "{tag} OK nothing to say\r\n"),
       kPassword,
       {"CAPABILITY"},
       "服务器没有返回能力列表 (CAPABILITY)"},
      {"LOGIN NO",
       ImapScript(capable).expect().send("{tag} NO [AUTHENTICATIONFAILED] Authentication failed.\r\n"),
       kPassword,
       {"CAPABILITY", kQuotedLogin},
       "登录失败: NO [AUTHENTICATIONFAILED] Authentication failed."},
      {"LOGIN BAD",
       ImapScript(capable).expect().send("{tag} BAD Error in IMAP command\r\n"),
       kPassword,
       {"CAPABILITY", kQuotedLogin},
       "服务器拒绝了 LOGIN 命令: BAD Error in IMAP command"},
      {"LOGIN answered BYE",
       ImapScript(capable).expect().send("* BYE go away\r\n").close(),
       kPassword,
       {"CAPABILITY", kQuotedLogin},
       "服务器断开了连接: * BYE go away"},
      {"server echoes the password",
       ImapScript(capable).expect().send("{tag} NO bad password \"pa\\\"ss\\\\word\"\r\n"),
       kPassword,
       {"CAPABILITY", kQuotedLogin},
       "登录失败: NO bad password ***"},
      {"server echoes the password at the end of a long text",
       ImapScript(capable).expect().send("{tag} NO " + std::string(290, 'x') + " pa\"ss\\word\r\n"),
       kPassword,
       {"CAPABILITY", kQuotedLogin},
       "登录失败: NO " + std::string(290, 'x') + " ***"},
      {"a short password leaves the server's words whole",
       ImapScript(capable).expect().send("{tag} NO x rejected by imap.example.com\r\n"),
       "x",
       {"CAPABILITY", "LOGIN archive@example.test \"x\""},
       "登录失败: NO *** rejected by imap.example.com"},
      {"non-ASCII password",
       capable,
       "密码123",
       {"CAPABILITY"},
       "邮箱密码含有无法发送的字符（只能用 ASCII 字符，不能有回车、换行或空字符）"},
      {"password with CR",
       capable,
       "pass\rword",
       {"CAPABILITY"},
       "邮箱密码含有无法发送的字符（只能用 ASCII 字符，不能有回车、换行或空字符）"},
      {"password with LF",
       capable,
       "pass\nword",
       {"CAPABILITY"},
       "邮箱密码含有无法发送的字符（只能用 ASCII 字符，不能有回车、换行或空字符）"},
      {"password with NUL",
       capable,
       std::string("pass\0word", 9),
       {"CAPABILITY"},
       "邮箱密码含有无法发送的字符（只能用 ASCII 字符，不能有回车、换行或空字符）"},
      {"password not text", capable, 123456, {}, "邮箱密码 (mail_password) 不是文本，而是 number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Server and log capture are made anew for each case, so the counts below belong to that case
    // alone.
    ScriptedImapServer server(c.script);
    LogCapture log;
    const auto connection = connect_to_email(config_with_password(c.password), loopback(server.port()), kUser);
    EXPECT_EQ(connection, nullptr);
    EXPECT_EQ(server.commands(), c.commands);
    // Exactly two lines: the one written before dialling, then the reason behind a fixed prefix. A
    // refusal logged twice would fail here.
    EXPECT_EQ(log.lines(),
              (Lines{fmt::format("正在连接到邮箱服务器: localhost:{}", server.port()), "连接邮箱失败: " + c.error}));
    // Closed without LOGOUT.
    EXPECT_TRUE(server.wait_until_idle());
  }
}

// The certificate is checked against the host string that was dialled, whether that is a name or
// an address, and a failed check must end the connect before any IMAP command is sent.
TEST_F(ConnectToEmail, TrustsOnlyAValidCertificateForTheNameDialled) {
  const TestCertificates& certificates = TestCertificates::get();
  struct Case {
    const char* name;
    CertificateFiles certificate;
    const char* host;
    const char* error;  // nullptr: connects
  };
  // The localhost certificate has to cover both "localhost" and 127.0.0.1. The one for another
  // name fails on both, with a different reason for a name than for an address. The texts after
  // the colon are OpenSSL's own verification messages.
  const Case cases[] = {
      {"valid, by name", certificates.localhost(), "localhost", nullptr},
      {"valid, by address", certificates.localhost(), "127.0.0.1", nullptr},
      {"another name", certificates.other_name(), "localhost", "服务器证书验证失败 (localhost): hostname mismatch"},
      {"another address", certificates.other_name(), "127.0.0.1",
       "服务器证书验证失败 (127.0.0.1): IP address mismatch"},
      {"expired", certificates.expired(), "localhost", "服务器证书验证失败 (localhost): certificate has expired"},
      {"self-signed", certificates.self_signed(), "localhost",
       "服务器证书验证失败 (localhost): self-signed certificate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedImapServer server(::orvane::test_support::logged_in_script(), c.certificate);
    LogCapture log;
    // Dials c.host and not the loopback() default, since the name dialled is what this test
    // varies.
    const MailboxEndpoint endpoint{c.host, server.port(), 10s, 10s};
    const auto connection = connect_to_email(config_with_password(kPassword), endpoint, kUser);
    if (!c.error) {
      EXPECT_NE(connection, nullptr);
      EXPECT_EQ(server.commands(), (Lines{"CAPABILITY", kQuotedLogin}));
      continue;
    }
    EXPECT_EQ(connection, nullptr);
    // No handshake was completed, so neither the user name nor the password can have reached a
    // server that failed the check.
    EXPECT_EQ(server.handshakes(), 0);
    EXPECT_TRUE(server.commands().empty());
    // An ASSERT, because the next line indexes the second entry and would read past the end of a
    // shorter list.
    ASSERT_EQ(log.lines().size(), 2u);
    EXPECT_EQ(log.lines()[1], std::string("连接邮箱失败: ") + c.error);
  }
}

// Covers three ways of getting no answer, each stopped at a different stage: during the TLS
// handshake, while waiting for the greeting, and at the TCP connect.
TEST_F(ConnectToEmail, GivesUpOnServersThatDoNotAnswer) {
  ::orvane::test_support::SilentTcpListener no_tls;
  // Accepts TLS and then says nothing, so the connect limit is met and only the reply limit can
  // end the wait.
  ScriptedImapServer no_greeting(ImapScript().stall());
  const int closed_port = ::orvane::test_support::free_tcp_port();
  struct Case {
    const char* name;
    MailboxEndpoint endpoint;
    std::string error_start;
  };
  // Each timeout case sets one limit to 300ms and leaves the other at 10s, so the message shows
  // which limit ran out. 300ms must be logged as 0.3 秒. The refused port is matched only up to the
  // opening bracket, because the system's reason follows it.
  const Case cases[] = {
      {"no TLS handshake", loopback(no_tls.port(), 300ms, 10s), "连接服务器超时（0.3 秒）"},
      {"no greeting", loopback(no_greeting.port(), 10s, 300ms), "等待服务器回复超时（0.3 秒）"},
      {"nothing listening", loopback(closed_port), fmt::format("无法连接到 localhost:{} (", closed_port)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    EXPECT_EQ(connect_to_email(config_with_password(kPassword), c.endpoint, kUser), nullptr);
    ASSERT_EQ(log.lines().size(), 2u);
    // rfind with position 0 can match only at index 0, which makes this a test for "starts with".
    // The whole line is printed when it does not match.
    EXPECT_EQ(log.lines()[1].rfind("连接邮箱失败: " + c.error_start, 0), 0u) << log.lines()[1];
  }
}

// An interrupt is not a refusal: it must leave connect_to_email as InterruptRequested, with
// neither a null result nor a failure line.
TEST_F(ConnectToEmail, CtrlCUnwindsABlockedConnectWithoutAFailureLine) {
  ::orvane::test_support::SilentTcpListener no_tls;
  InterruptScope scope;
  LogCapture log;
  // Waits 300ms so that the main thread is normally already blocked in the handshake when the
  // request comes. The limits of 60s below keep a timeout from ending the call first.
  std::thread user([] {
    std::this_thread::sleep_for(300ms);
    request_interrupt();
  });
  EXPECT_THROW(connect_to_email(config_with_password(kPassword), loopback(no_tls.port(), 60s, 60s), kUser),
               InterruptRequested);
  // Join before clearing. A request made after the clear would stay set for later tests, and
  // destroying a thread that is still joinable ends the process.
  user.join();
  clear_interrupt_request();
  EXPECT_EQ(log.lines(), Lines{fmt::format("正在连接到邮箱服务器: localhost:{}", no_tls.port())});
}

// Servers that refuse SELECT to a client that has not said who it is (the
// scripts below close the connection on any other command), and servers
// that do not list ID and so must not get it.
TEST_F(ConnectToEmail, IdentifiesItselfWhenTheCapabilityListAfterTheLoginNamesId) {
  const std::string kId = R"(ID ("name" "orvane" "version" "v0.0.2 by kov"))";
  // Plays the greeting and the first CAPABILITY reply, with the list given by the caller. LOGIN is
  // left to the case, since its reply is what varies.
  const auto greeted = [](std::string capabilities) {
    return ImapScript()
        .send("* OK ready\r\n")
        .answer("CAPABILITY", "* CAPABILITY " + capabilities + "\r\n{tag} OK done\r\n");
  };
  // Appends a server that takes SELECT only after the ID command with exactly this text. A client
  // that skips ID sends SELECT where ID is expected and does not get its OK.
  const auto demands_id = [&](ImapScript script) {
    return script.expect(kId)
        .send("* ID (\"name\" \"scripted\")\r\n{tag} OK ID completed\r\n")
        .expect("SELECT inbox")
        .send("{tag} OK [READ-WRITE] selected\r\n");
  };
  // Appends a server whose next command must be SELECT. It also closes the cases where ID was
  // already sent and refused, and there it proves that ID is not tried twice.
  const auto without_id = [](ImapScript script) {
    return script.expect("SELECT inbox").send("{tag} OK [READ-WRITE] selected\r\n");
  };
  struct Case {
    const char* name;
    ImapScript script;
    Lines commands;
  };
  // A LOGIN whose OK brings no list of its own is followed by CAPABILITY:
  // what a server lists before the login may change with it.
  const auto asked_again = [](ImapScript script, std::string capabilities) {
    // The script passed in must already end with the expect() that takes LOGIN, because the first
    // step added here is the reply to it.
    return script.send("{tag} OK Logged in\r\n")
        .answer("CAPABILITY", "* CAPABILITY " + capabilities + "\r\n{tag} OK done\r\n");
  };
  // The newest list decides. One that comes with the login, in its OK or untagged, replaces the
  // earlier list and saves the second CAPABILITY. With none, the client asks again, and only if
  // that is refused does the list from before the login still count. So ID listed first and gone
  // later is not sent, and a NO or BAD to ID does not stop the session.
  const Case cases[] = {
      {"listed before and after the login",
       demands_id(asked_again(greeted("IMAP4rev1 ID AUTH=PLAIN").expect(), "IMAP4rev1 ID")),
       {"CAPABILITY", kQuotedLogin, "CAPABILITY", kId, "SELECT inbox"}},
      {"listed only when asked after the login",
       demands_id(asked_again(greeted("IMAP4rev1 AUTH=PLAIN").expect(), "IMAP4rev1 ID MOVE")),
       {"CAPABILITY", kQuotedLogin, "CAPABILITY", kId, "SELECT inbox"}},
      {"listed only in LOGIN's OK",
       demands_id(greeted("IMAP4rev1 AUTH=PLAIN").expect().send("{tag} OK [CAPABILITY IMAP4rev1 ID] Logged in\r\n")),
       {"CAPABILITY", kQuotedLogin, kId, "SELECT inbox"}},
      {"listed in an untagged CAPABILITY during the login",
       demands_id(greeted("IMAP4rev1 AUTH=PLAIN").expect().send("* CAPABILITY IMAP4rev1 ID\r\n{tag} OK Logged in\r\n")),
       {"CAPABILITY", kQuotedLogin, kId, "SELECT inbox"}},
      {"never listed",
       without_id(asked_again(greeted("IMAP4rev1 AUTH=PLAIN").expect(), "IMAP4rev1")),
       {"CAPABILITY", kQuotedLogin, "CAPABILITY", "SELECT inbox"}},
      {"listed before the login, gone after it",
       without_id(asked_again(greeted("IMAP4rev1 ID AUTH=PLAIN").expect(), "IMAP4rev1")),
       {"CAPABILITY", kQuotedLogin, "CAPABILITY", "SELECT inbox"}},
      {"listed before the login, gone from LOGIN's OK",
       without_id(greeted("IMAP4rev1 ID AUTH=PLAIN").expect().send("{tag} OK [CAPABILITY IMAP4rev1] Logged in\r\n")),
       {"CAPABILITY", kQuotedLogin, "SELECT inbox"}},
      {"asking again refused: the list from before the login holds",
       demands_id(greeted("IMAP4rev1 ID AUTH=PLAIN")
                      .expect()
                      .send("{tag} OK Logged in\r\n")
                      .answer("CAPABILITY", "{tag} BAD not now\r\n")),
       {"CAPABILITY", kQuotedLogin, "CAPABILITY", kId, "SELECT inbox"}},
      {"ID refused with NO: the pass goes on",
       without_id(
           asked_again(greeted("IMAP4rev1 ID").expect(), "IMAP4rev1 ID").expect(kId).send("{tag} NO not now\r\n")),
       {"CAPABILITY", kQuotedLogin, "CAPABILITY", kId, "SELECT inbox"}},
      {"ID refused with BAD: the pass goes on",
       without_id(asked_again(greeted("IMAP4rev1 ID").expect(), "IMAP4rev1 ID").expect(kId).send("{tag} BAD what\r\n")),
       {"CAPABILITY", kQuotedLogin, "CAPABILITY", kId, "SELECT inbox"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedImapServer server(c.script);
    LogCapture log;
    const auto connection = connect_to_email(config_with_password(kPassword), loopback(server.port()), kUser);
    ASSERT_NE(connection, nullptr);
    // The scripts go on past the login, so the SELECT is needed to show that any ID came before
    // it.
    EXPECT_EQ(connection->select("inbox").status, "OK");
    EXPECT_EQ(server.commands(), c.commands);
    EXPECT_TRUE(server.mismatches().empty());
    // Identifying adds no line.
    EXPECT_EQ(log.lines(), (Lines{fmt::format("正在连接到邮箱服务器: localhost:{}", server.port()), "邮箱登录成功！"}));
  }
}

// Each provider's refusal reaches the log with the server's own words and
// the advice, whether it came as LOGIN's NO or as the greeting.
TEST_F(ConnectToEmail, ProviderRefusalsAreExplained) {
  // Runs each table entry through both ways a server can refuse, so a new entry in the table is
  // covered without a new test.
  for (const ProviderRefusal& r : kProviderRefusals) {
    SCOPED_TRACE(r.text);
    // An entry that expects advice gets it in full-width brackets right after the server's words.
    // One without must end with those words, so advice added by mistake fails the comparison.
    const std::string advice = r.advice ? fmt::format("（{}）", *provider_advice(r.text)) : "";
    // The doubled braces come out of fmt::format as {tag}, the mark that the script's reply lines
    // carry; single braces would be read as a format argument.
    const ImapScript refused_login = ImapScript()
                                         .send("* OK ready\r\n")
                                         .answer("CAPABILITY", "* CAPABILITY IMAP4rev1\r\n{tag} OK done\r\n")
                                         .expect()
                                         .send(fmt::format("{{tag}} NO {}\r\n", r.text));
    const ImapScript refused_greeting = ImapScript().send(fmt::format("* BYE {}\r\n", r.text));
    for (const auto& [script, error] :
         {std::pair{refused_login, fmt::format("登录失败: NO {}{}", r.text, advice)},
          std::pair{refused_greeting, fmt::format("服务器的问候不是 OK: * BYE {}{}", r.text, advice)}}) {
      ScriptedImapServer server(script);
      LogCapture log;
      EXPECT_EQ(connect_to_email(config_with_password(kPassword), loopback(server.port()), kUser), nullptr);
      // Looks at the last line only, which is where the failure is written after the connecting
      // line.
      EXPECT_EQ(log.lines().back(), "连接邮箱失败: " + error);
    }
  }
}

}  // namespace
}  // namespace orvane
