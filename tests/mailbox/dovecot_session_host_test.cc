// The connection against a real IMAP server: a private Dovecot on loopback.
#include <gtest/gtest.h>

#include "mailbox/connect.h"
#include "mailbox/mailbox_error.h"
#include "support/dovecot_server.h"
#include "support/log_capture.h"
#include "support/test_certificates.h"

#include <fmt/format.h>

namespace orvane {
namespace {

using ::orvane::test_support::DovecotServer;
using ::orvane::test_support::LogCapture;
using Lines = std::vector<std::string>;

// Runs the mailbox connection against a real Dovecot, so that its view of searching, fetching,
// flags and refusals is checked by a server with its own rules. Tests seed the inbox directly, log
// in through the fixture's connect(), act over IMAP, and then read the stored state back from the
// server side. The numbered text made here serves both as the seed and as the expected result of a
// fetch, so it uses CRLF line ends throughout.
std::string message(int number) {
  return fmt::format("From: sender@example.test\r\nTo: archive@example.test\r\nSubject: message {}\r\n\r\nBody {}\r\n",
                     number, number);
}

// Reads the flags from the server and not through the connection under test, so a client that
// misreports its own changes cannot hide them. The order is that of the inbox.
std::vector<bool> seen_flags(const DovecotServer& dovecot) {
  std::vector<bool> seen;
  for (const auto& m : dovecot.inbox()) seen.push_back(m.seen());
  return seen;
}

class DovecotSession : public ::testing::Test {
 protected:
  // A skip in SetUp keeps the test body from running, so no test starts a Dovecot where it cannot
  // run.
  void SetUp() override {
    if (!::orvane::test_support::dovecot_can_run()) GTEST_SKIP() << ::orvane::test_support::kDovecotNeedsRoot;
  }

  std::unique_ptr<MailboxConnection> connect(const DovecotServer& dovecot, const std::string& password) {
    return connect_to_email(ConfigDocument{{"mail_password", password}}, MailboxEndpoint{"localhost", dovecot.port()},
                            dovecot.user());
  }

  ::orvane::test_support::TrustTestCa trust_;
};

// Follows one pass over the inbox: search, turn numbers into UIDs, fetch, then mark. Message 2
// starts out seen, so it must be missing from the search and unchanged at the end.
TEST_F(DovecotSession, PeeksAtMessagesAndMarksOnlyWhatItStores) {
  DovecotServer dovecot;
  dovecot.seed(message(1));
  dovecot.seed(message(2), /*seen=*/true);
  dovecot.seed(message(3));
  LogCapture log;
  const auto connection = connect(dovecot, dovecot.password());  // holds a quote and a backslash
  ASSERT_NE(connection, nullptr) << dovecot.server_log();
  EXPECT_EQ(log.lines(), (Lines{fmt::format("正在连接到邮箱服务器: localhost:{}", dovecot.port()), "邮箱登录成功！"}));

  EXPECT_EQ(connection->select("inbox").status, "OK");
  const SearchResult search = connection->search("UNSEEN");
  EXPECT_EQ(search.status, "OK");
  // The matches come back as one string of message numbers, not split into entries.
  EXPECT_EQ(search.data, Lines{"1 3"});

  EXPECT_TRUE(connection->uid_validity());
  const UidsResult uids = connection->message_uids({"1", "3"});
  EXPECT_EQ(uids.status, "OK");
  // In a freshly seeded inbox the UIDs start at 1, so here they equal the message numbers.
  EXPECT_EQ(uids.uids, (std::vector<std::optional<std::uint32_t>>{1, 3}));

  const FetchResult fetch = connection->fetch_message(3);
  EXPECT_EQ(fetch.status, "OK");
  EXPECT_EQ(fetch.message, message(3));
  EXPECT_EQ(seen_flags(dovecot), (std::vector<bool>{false, true, false}));  // the fetch was a peek

  EXPECT_EQ(connection->store({3}, "+FLAGS", "\\Seen").status, "OK");
  EXPECT_EQ(seen_flags(dovecot), (std::vector<bool>{false, true, true}));

  // A UID the server does not have is no message, and no failure.
  const FetchResult none = connection->fetch_message(99);
  EXPECT_EQ(none.status, "OK");
  EXPECT_FALSE(none.message);
  EXPECT_NO_THROW(connection->logout());
}

// The reason after the prefix is Dovecot's own wording, which the scripted LOGIN NO case in the
// connect tests repeats.
TEST_F(DovecotSession, AWrongPasswordIsLoggedWithTheServersText) {
  DovecotServer dovecot;
  LogCapture log;
  EXPECT_EQ(connect(dovecot, "wrong"), nullptr);
  EXPECT_EQ(log.lines(), (Lines{fmt::format("正在连接到邮箱服务器: localhost:{}", dovecot.port()),
                                "连接邮箱失败: 登录失败: NO [AUTHENTICATIONFAILED] Authentication failed."}));
}

TEST_F(DovecotSession, AReadOnlyInboxCannotBeSelected) {
  DovecotServer dovecot(DovecotServer::Options{.read_only_inbox = true});
  dovecot.seed(message(1));
  const auto connection = connect(dovecot, dovecot.password());
  ASSERT_NE(connection, nullptr) << dovecot.server_log();
  // Written out instead of EXPECT_THROW so that the text can be checked too; without the
  // ADD_FAILURE a select that succeeds would pass unnoticed.
  try {
    connection->select("inbox");
    ADD_FAILURE() << "selected a read-only inbox";
  } catch (const MailboxError& e) {
    EXPECT_STREQ(e.what(), "邮箱 inbox 只能以只读方式打开 (READ-ONLY)，无法标记邮件");
  }
  // After the refused select the connection has no usable inbox, so a search must throw and not
  // return results.
  EXPECT_THROW(connection->search("UNSEEN"), MailboxError);
}

}  // namespace
}  // namespace orvane
