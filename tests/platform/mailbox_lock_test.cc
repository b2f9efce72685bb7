#include "platform/mailbox_lock.h"

#include <memory>
#include <thread>

#include <gtest/gtest.h>

namespace orvane {
namespace {

// Whether a taker other than the holder (another thread: a Windows mutex
// lets its owning thread take it again) gets the lock now.
bool another_taker_gets(std::string_view server, int port, std::string_view account) {
  bool got = false;
  std::thread([&] { got = try_lock_mailbox(server, port, account) != nullptr; }).join();
  return got;
}

TEST(MailboxLock, HeldOncePerMailboxUntilReleased) {
  std::unique_ptr<MailboxLock> held = try_lock_mailbox("imap.example.test", 993, "archive@example.test");
  ASSERT_NE(held, nullptr);
  EXPECT_FALSE(another_taker_gets("imap.example.test", 993, "archive@example.test"));
  // The server's name in any letter case is the same server.
  EXPECT_FALSE(another_taker_gets("IMAP.Example.TEST", 993, "archive@example.test"));
  // Another account, server or port is another mailbox.
  EXPECT_TRUE(another_taker_gets("imap.example.test", 993, "other@example.test"));
  EXPECT_TRUE(another_taker_gets("imap2.example.test", 993, "archive@example.test"));
  EXPECT_TRUE(another_taker_gets("imap.example.test", 143, "archive@example.test"));
  held.reset();
  EXPECT_TRUE(another_taker_gets("imap.example.test", 993, "archive@example.test"));
}

TEST(MailboxLock, NamesDependOnServerPortAndAccountOnly) {
  EXPECT_EQ(mailbox_lock_name("imap.example.test", 993, "a@example.test"),
            mailbox_lock_name("IMAP.EXAMPLE.TEST", 993, "a@example.test"));
  // The parts cannot run into each other.
  EXPECT_NE(mailbox_lock_name("ab", 993, "c"), mailbox_lock_name("a", 993, "bc"));
  EXPECT_TRUE(mailbox_lock_name("imap.example.test", 993, "a@example.test").starts_with("orvane-mailbox-"));
}

}  // namespace
}  // namespace orvane
