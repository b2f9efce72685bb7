#include "platform/mailbox_lock.h"

#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace orvane {
namespace {

// A pass that dies (killed, crashed) never leaves a lock behind: the kernel
// releases it with the process.
TEST(MailboxLock, APassThatDiedBlocksNothing) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const std::unique_ptr<MailboxLock> lock = try_lock_mailbox("imap.example.test", 993, "died@example.test");
    const char held = lock ? 'y' : 'n';
    [[maybe_unused]] const ssize_t written = ::write(ready[1], &held, 1);
    ::pause();
    ::_exit(0);
  }
  char held = 0;
  ASSERT_EQ(::read(ready[0], &held, 1), 1);
  EXPECT_EQ(held, 'y');
  EXPECT_EQ(try_lock_mailbox("imap.example.test", 993, "died@example.test"), nullptr);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_NE(try_lock_mailbox("imap.example.test", 993, "died@example.test"), nullptr);
  ::close(ready[0]);
  ::close(ready[1]);
}

}  // namespace
}  // namespace orvane
