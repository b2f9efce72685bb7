// The whole program against IMAP servers that misbehave at every stage: the
// exact log (whole, or from the fault on), the exit status, the files on disk
// and the messages marked seen. Whatever the server does, the run ends by
// itself within the reply time limit (5 s in this build) and a few seconds,
// marks no message whose attachments were not filed, and writes nothing
// outside its folders.
#include <gtest/gtest.h>

#include <functional>

#include "e2e/fault_run.h"
#include "support/test_certificates.h"

namespace orvane {
namespace {

using namespace ::orvane::test_support;
using namespace std::chrono_literals;

const std::string kGreeting = "* OK [CAPABILITY IMAP4rev1] scripted server ready\r\n";
const std::string kFiledName = "filed/20240115_103045_invoice.pdf";

ImapScript capable() {
  return ImapScript().send(kGreeting).answer("CAPABILITY", "* CAPABILITY IMAP4rev1 AUTH=PLAIN\r\n{tag} OK done\r\n");
}

// The sweep stopped before any message; `logged_out` when the server still
// answered LOGOUT.
Lines sweep_failed(const std::string& error, bool logged_out) {
  return kConnecting + kLoggedIn + Lines{"检查邮件时出错: " + error, "邮件处理失败或无新邮件"} +
         (logged_out ? Lines{"已断开邮箱连接"} : Lines{}) + Lines{"邮件处理程序已结束"};
}

// The one unseen message failed.
Lines message_failed(const std::string& error, bool logged_out) {
  return kConnecting + kLoggedIn +
         Lines{"发现 1 封新邮件", "正在处理邮件 ID: 1 (1/1)", "处理邮件 1 时出错: " + error, "邮件处理完成"} +
         (logged_out ? Lines{"已断开邮箱连接"} : Lines{}) + Lines{"邮件处理程序已结束"};
}

// The whole log of a run that filed and marked its one unseen message.
Lines one_filed() { return kConnecting + kLoggedIn + Lines{"发现 1 封新邮件"} + filed(1, 1, 1) + kFinished; }

// The first half of the invoice under a literal that announces all of it.
std::string half_literal() {
  const std::string message = invoice();
  return fmt::format("* 1 FETCH (BODY[] {{{}}}\r\n{}", message.size(), message.substr(0, message.size() / 2));
}
std::string missing_half() {
  const std::size_t size = invoice().size();
  return fmt::format("服务器在数据中途关闭了连接（还差 {} 字节）", size - size / 2);
}

std::string million_numbers() {
  std::string numbers;
  for (int i = 1; i <= 1000000; ++i) numbers += fmt::format("{}{}", i > 1 ? " " : "", i);
  return numbers;
}

std::string untagged_flood() {
  std::string lines;
  for (int i = 0; i < 200000; ++i) lines += "* OK Still here\r\n";
  return lines;
}

// Logged in, searched and the invoice fetched.
ImapScript after_fetch() { return searched().answer(fetch(1), fetch_reply(1, invoice())); }

// An invoice whose subject holds a malformed encoded word, a terminal escape
// and a forged log record, and whose attachment name holds a NUL: each once
// made the message fail on every run or forged the log.
std::string hostile_invoice() {
  std::string message = invoice();
  const auto replace = [&](std::string_view from, std::string_view to) {
    message.replace(message.find(from), from.size(), to);
  };
  replace("Subject: invoice 2024-01",
          "Subject: invoice =?utf-8?B?QUJDR?= =?utf-8?Q?=1B[2J=0A[2024-01-15_10:31:00]_[INFO]_x?=");
  replace("filename=\"invoice.pdf\"", "filename*=UTF-8''invoice.pdf%00.exe");
  return message;
}

Lines hostile_invoice_filed() {
  Lines read = reading(1, 1, 1, R"(invoice.pdf\x00.exe)");
  read[1] = R"(邮件主题: invoice =?utf-8?B?QUJDR?= \x1B[2J\n[2024-01-15 10:31:00] [INFO] x)";
  return kConnecting + kLoggedIn + Lines{"发现 1 封新邮件"} + read + Lines{"最终使用的保存目录: filed"} + kStamping +
         saved(1, "invoice.pdf_.exe") + kFinished;
}

struct ServerFault {
  std::string name;
  std::function<ImapScript()> script;  // made when the case runs: some are large
  Lines log;                           // comparable(): from "正在连接邮箱..." on, or from_fault()
  int exit_status;
  Lines files;   // under the working folder
  Lines stores;  // STORE commands the server received
};

void PrintTo(const ServerFault& fault, std::ostream* out) { *out << fault.name; }

const std::string kTimeout = "等待服务器回复超时（5 秒）";

std::vector<ServerFault> server_faults() {
  return {
      // Greeting and capabilities.
      {"GreetingBye",
       [] { return ImapScript().send("* BYE Too many connections\r\n"); },
       connect_failed("服务器的问候不是 OK: * BYE Too many connections"),
       2,
       {},
       {}},
      {"GreetingGarbage",
       [] { return ImapScript().send("HTTP/1.1 400 Bad Request\r\n"); },
       connect_failed("服务器的问候不是 OK: HTTP/1.1 400 Bad Request"),
       2,
       {},
       {}},
      {"GreetingNone", [] { return ImapScript().stall(); }, connect_failed(kTimeout), 2, {}, {}},
      {"ClosedBeforeGreeting",
       [] { return ImapScript().close(); },
       connect_failed("服务器没有发送问候就关闭了连接"),
       2,
       {},
       {}},
      {"NoImap4rev1",
       [] {
         return ImapScript().send(kGreeting).answer("CAPABILITY", "* CAPABILITY IMAP2 AUTH=PLAIN\r\n{tag} OK done\r\n");
       },
       connect_failed("服务器不支持 IMAP4rev1: CAPABILITY IMAP2 AUTH=PLAIN"),
       2,
       {},
       {}},
      // Login.
      {"LoginNo",
       [] { return capable().expect().send("{tag} NO [AUTHENTICATIONFAILED] Authentication failed.\r\n"); },
       connect_failed("登录失败: NO [AUTHENTICATIONFAILED] Authentication failed."),
       2,
       {},
       {}},
      {"LoginBad",
       [] { return capable().expect().send("{tag} BAD Invalid arguments\r\n"); },
       connect_failed("服务器拒绝了 LOGIN 命令: BAD Invalid arguments"),
       2,
       {},
       {}},
      // The password echoed where the text is cut for the log: taken out
      // before the cut, so that no piece of it is left.
      {"LoginNoEchoesThePassword",
       [] { return capable().expect().send("{tag} NO " + std::string(292, 'x') + " secret\r\n"); },
       connect_failed("登录失败: NO " + std::string(292, 'x') + " ***"),
       2,
       {},
       {}},
      // Select and search.
      {"SelectNo",
       [] {
         return logged_in_script()
             .answer("SELECT inbox", "{tag} NO Mailbox doesn't exist\r\n")
             .answer("LOGOUT", kLogoutReply);
       },
       sweep_failed("无法打开收件箱 (SELECT): NO Mailbox doesn't exist", true),
       2,
       {},
       {}},
      {"SelectReadOnly",
       [] {
         return logged_in_script()
             .answer("SELECT inbox", "* 1 EXISTS\r\n{tag} OK [READ-ONLY] Select completed\r\n")
             .answer("LOGOUT", kLogoutReply);
       },
       sweep_failed("邮箱 inbox 只能以只读方式打开 (READ-ONLY)，无法标记邮件", true),
       2,
       {},
       {}},
      {"SearchNo",
       [] {
         return logged_in_script()
             .answer("SELECT inbox", kSelected)
             .answer("SEARCH UNSEEN", "{tag} NO Search failed\r\n")
             .answer("LOGOUT", kLogoutReply);
       },
       kConnecting + kLoggedIn +
           Lines{"搜索邮件失败", "邮件处理失败或无新邮件", "已断开邮箱连接", "邮件处理程序已结束"},
       2,
       {},
       {}},
      {"SearchBad",
       [] {
         return logged_in_script()
             .answer("SELECT inbox", kSelected)
             .answer("SEARCH UNSEEN", "{tag} BAD Error in IMAP command SEARCH\r\n")
             .answer("LOGOUT", kLogoutReply);
       },
       sweep_failed("服务器拒绝了 SEARCH 命令: BAD Error in IMAP command SEARCH", true),
       2,
       {},
       {}},
      {"SearchWithoutData",
       [] {
         return logged_in_script()
             .answer("SELECT inbox", kSelected)
             .answer("SEARCH UNSEEN", "{tag} OK Search completed\r\n")
             .answer("LOGOUT", kLogoutReply);
       },
       sweep_failed("SEARCH 已完成，但服务器没有返回 SEARCH 数据", true),
       2,
       {},
       {}},
      // One line of a million numbers is beyond the 1 MiB line bound.
      {"SearchMillionNumbers",
       [] {
         return logged_in_script()
             .answer("SELECT inbox", kSelected)
             .answer("SEARCH UNSEEN", fmt::format("* SEARCH {}\r\n{{tag}} OK Search completed\r\n", million_numbers()));
       },
       sweep_failed("服务器回复行过长（超过 1048576 字节）", false),
       2,
       {},
       {}},
      // Fetch.
      {"FetchBad",
       [] {
         return searched().answer(fetch(1), "{tag} BAD Error in IMAP command FETCH\r\n").answer("LOGOUT", kLogoutReply);
       },
       message_failed("服务器拒绝了 FETCH 命令: BAD Error in IMAP command FETCH", true),
       0,
       {},
       {}},
      {"HostileSubjectAndNameHandledOnce",
       [] {
         return searched()
             .answer(fetch(1), fetch_reply(1, hostile_invoice()))
             .answer(store(1), "{tag} OK Store completed\r\n")
             .answer("LOGOUT", kLogoutReply);
       },
       hostile_invoice_filed(),
       0,
       {"filed/20240115_103045_invoice.pdf_.exe"},
       {store(1)}},
      {"FetchEmpty",
       [] { return searched().answer(fetch(1), "{tag} OK Fetch completed\r\n").answer("LOGOUT", kLogoutReply); },
       kConnecting + kLoggedIn +
           Lines{"发现 1 封新邮件", "正在处理邮件 ID: 1 (1/1)", "邮件处理完成", "已断开邮箱连接", "邮件处理程序已结束"},
       0,
       {},
       {}},
      // The server leaves while message 2 is on its way and message 1's
      // STORE waits for its answer: message 1 is filed, whether it was
      // marked is unknown, and the reason is told for message 2, whose
      // reply it cut.
      {"ByeMidSweep",
       [] {
         return searched(3)
             .answer(fetch(1), fetch_reply(1, invoice()))
             .expect(fetch(2))
             .expect(store(1))
             .send("* BYE Server shutting down\r\n")
             .close();
       },
       from_fault({"无法确定邮件 1 是否已标记为已读: 连接在服务器回复 STORE 命令之前已中断", "正在处理邮件 ID: 2 (2/3)",
                   "处理邮件 2 时出错: 服务器断开了连接: * BYE Server shutting down", "正在处理邮件 ID: 3 (3/3)",
                   "处理邮件 3 时出错: 连接已中断（服务器断开了连接: * BYE Server shutting down），无法发送 FETCH 命令",
                   "邮件处理完成", "邮件处理程序已结束"}),
       0,
       {kFiledName},
       {store(1)}},
      // Message 2's reply declares a literal beyond every limit while
      // message 1's STORE waits behind it: the refusal is message 2's.
      {"HugeLiteralAhead",
       [] {
         return searched(2)
             .answer(fetch(1), fetch_reply(1, invoice()))
             .expect(fetch(2))
             .expect(store(1))
             .send("* 2 FETCH (BODY[] {99999999999}\r\n")
             .stall();
       },
       from_fault({"无法确定邮件 1 是否已标记为已读: 连接在服务器回复 STORE 命令之前已中断", "正在处理邮件 ID: 2 (2/2)",
                   "处理邮件 2 时出错: 服务器声明的数据过大（99999999999 字节，上限 1073741824 字节）", "邮件处理完成",
                   "邮件处理程序已结束"}),
       0,
       {kFiledName},
       {store(1)}},
      // The FETCH sent ahead is refused: reported at its message's turn,
      // after the message before it was marked.
      {"FetchAheadBad",
       [] {
         return searched(2)
             .answer(fetch(1), fetch_reply(1, invoice()))
             .expect(fetch(2))
             .expect(store(1))
             .send("{tag-1} BAD Error in IMAP command FETCH\r\n{tag} OK Store completed\r\n")
             .answer("LOGOUT", kLogoutReply);
       },
       from_fault(Lines{"邮件 1 已标记为已读", "正在处理邮件 ID: 2 (2/2)",
                        "处理邮件 2 时出错: 服务器拒绝了 FETCH 命令: BAD Error in IMAP command FETCH"} +
                  kFinished),
       0,
       {kFiledName},
       {store(1)}},
      // Literal sizes that lie.
      {"LiteralShortThenClose",
       [] { return searched().expect(fetch(1)).send(half_literal()).close(); },
       message_failed(missing_half(), false),
       0,
       {},
       {}},
      {"LiteralShortThenStall",
       [] { return searched().expect(fetch(1)).send(half_literal()).stall(); },
       message_failed(kTimeout, false),
       0,
       {},
       {}},
      {"LiteralHuge",
       [] { return searched().expect(fetch(1)).send("* 1 FETCH (BODY[] {5000000000}\r\n" + invoice()).close(); },
       message_failed("服务器声明的数据过大（5000000000 字节，上限 1073741824 字节）", false),
       0,
       {},
       {}},
      {"LiteralNegative",
       [] { return searched().expect(fetch(1)).send("* 1 FETCH (BODY[] {-1}\r\n" + invoice()).close(); },
       message_failed(
           "无法识别的服务器回复: Received: from mx.supplier.example by mail.example; Mon, 15 Jan 2024 10:30:45 +0800",
           false),
       0,
       {},
       {}},
      {"LiteralOverflowing",
       [] {
         return searched().expect(fetch(1)).send("* 1 FETCH (BODY[] {99999999999999999999999}\r\n" + invoice()).close();
       },
       message_failed("服务器声明的数据过大（超过 10^18 字节，上限 1073741824 字节）", false),
       0,
       {},
       {}},
      // Lines.
      {"LineNeitherTaggedNorUntagged",
       [] { return searched().answer(fetch(1), "hello there\r\n"); },
       message_failed("无法识别的服务器回复: hello there", false),
       0,
       {},
       {}},
      {"UnrelatedUntaggedFlood",
       [] {
         return searched()
             .answer(fetch(1), untagged_flood() + fetch_reply(1, invoice()))
             .answer(store(1), "{tag} OK done\r\n")
             .answer("LOGOUT", kLogoutReply);
       },
       one_filed(),
       0,
       {kFiledName},
       {store(1)}},
      // Stalls at every stage after the handshake.
      {"StallAfterCapability",
       [] { return ImapScript().send(kGreeting).expect("CAPABILITY").stall(); },
       connect_failed(kTimeout),
       2,
       {},
       {}},
      {"StallAfterLogin", [] { return capable().expect().stall(); }, connect_failed(kTimeout), 2, {}, {}},
      {"StallAfterSelect",
       [] { return logged_in_script().expect("SELECT inbox").stall(); },
       sweep_failed(kTimeout, false),
       2,
       {},
       {}},
      {"StallAfterSearch",
       [] { return logged_in_script().answer("SELECT inbox", kSelected).expect("SEARCH UNSEEN").stall(); },
       sweep_failed(kTimeout, false),
       2,
       {},
       {}},
      {"StallAfterFetch",
       [] { return searched().expect(fetch(1)).stall(); },
       message_failed(kTimeout, false),
       0,
       {},
       {}},
      {"StallAfterStore",
       [] { return after_fetch().expect(store(1)).stall(); },
       from_fault({"无法确定邮件 1 是否已标记为已读: " + kTimeout, "邮件处理完成", "邮件处理程序已结束"}),
       0,
       {kFiledName},
       {store(1)}},
      {"StallAfterLogout",
       [] { return after_fetch().answer(store(1), "{tag} OK done\r\n").expect("LOGOUT").stall(); },
       from_fault({"邮件 1 已标记为已读", "邮件处理完成", "邮件处理程序已结束"}),
       0,
       {kFiledName},
       {store(1)}},
      // A byte every 100 ms is never silence, yet would take hours.
      {"DribbledLiteral",
       [] { return searched().expect(fetch(1)).dribble(half_literal(), 100ms); },
       message_failed("服务器发送数据过慢（5 秒内只收到 … 字节）", false),
       0,
       {},
       {}},
      // Transport endings.
      {"ResetMidLiteral",
       [] { return searched().expect(fetch(1)).send(half_literal()).reset(); },
       // Wine reads a reset connection as an orderly close.
       message_failed(programs_run_under_wine() ? missing_half() : "读取服务器数据失败: Connection reset by peer",
                      false),
       0,
       {},
       {}},
      {"CloseWithoutCloseNotifyMidLiteral",
       [] { return searched().expect(fetch(1)).send(half_literal()).drop(); },
       message_failed(missing_half(), false),
       0,
       {},
       {}},
      {"CloseWithoutCloseNotifyAfterBye",
       [] {
         return after_fetch()
             .answer(store(1), "{tag} OK done\r\n")
             .expect("LOGOUT")
             .send("* BYE Logging out\r\n")
             .drop();
       },
       one_filed(),
       0,
       {kFiledName},
       {store(1)}},
  };
}

class ServerFaultTest : public ::testing::TestWithParam<ServerFault> {
 protected:
  TrustTestCa trust_;
};

TEST_P(ServerFaultTest, EndsWithItsLinesFilesAndFlags) {
  const ServerFault& fault = GetParam();
  ScriptedImapServer server(fault.script());
  const LoopbackRun run(fault_config());
  const RunOutcome outcome = run.run(server.port(), 30s);
  expect_sound_end(outcome);
  EXPECT_EQ(outcome.program.exit_status, fault.exit_status) << outcome.program.standard_error;
  EXPECT_SAME_LINES(as_expected(comparable(outcome.connection_stage(), run.work(), server.port()), fault.log),
                    fault.log);
  EXPECT_EQ(outcome.files, fault.files);
  EXPECT_EQ(stores(server.commands()), fault.stores);
  EXPECT_TRUE(server.mismatches().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, ServerFaultTest, ::testing::ValuesIn(server_faults()),
                         [](const ::testing::TestParamInfo<ServerFault>& info) { return info.param.name; });

// Passwords that cannot travel in an IMAP quoted string never reach the
// wire; quotes and backslashes are escaped.
TEST(PasswordFault, OnlyQuotablePasswordsAreSent) {
  TrustTestCa trust;
  const std::string refused = "连接邮箱失败: 邮箱密码含有无法发送的字符（只能用 ASCII 字符，不能有回车、换行或空字符）";
  struct Case {
    const char* name;
    std::string password;
    std::string line;  // the third line of the connection stage
    Lines commands;
  };
  const Case cases[] = {
      {"carriage return", "pass\rword", refused, {"CAPABILITY"}},
      {"line feed", "pass\nA2 DELETE inbox", refused, {"CAPABILITY"}},
      {"NUL", std::string("pass\0word", 9), refused, {"CAPABILITY"}},
      {"non-ASCII", "pässwörd", refused, {"CAPABILITY"}},
      {"quote and backslash",
       "pa\"ss\\word",
       "邮箱登录成功！",
       {"CAPABILITY", "LOGIN archive@example.test \"pa\\\"ss\\\\word\"", "SELECT inbox", "SEARCH UNSEEN", "LOGOUT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedImapServer server(logged_in_script()
                                  .answer("SELECT inbox", kSelected)
                                  .answer("SEARCH UNSEEN", "* SEARCH\r\n{tag} OK done\r\n")
                                  .answer("LOGOUT", kLogoutReply));
    const LoopbackRun run(fault_config("filed", c.password));
    const RunOutcome outcome = run.run(server.port(), 30s);
    expect_sound_end(outcome);
    ASSERT_GE(outcome.connection_stage().size(), 3u);
    EXPECT_EQ(outcome.connection_stage()[2], c.line);
    EXPECT_TRUE(server.wait_until_idle());
    EXPECT_EQ(server.commands(), c.commands);
  }
}

}  // namespace
}  // namespace orvane
