#include "platform/mailbox_lock.h"

#include <csignal>
#include <filesystem>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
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

// Runs `body` in a child process and returns its exit status, or -1 when it
// did not end within 20 s (it was waiting for ever) or was killed.
template <typename Body>
int status_of_child(Body body) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::alarm(20);
    ::_exit(body());
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// What try_lock_mailbox does in a child: 0 locked, 1 busy, 2 refused with an
// error.
int lock_outcome(const char* account) {
  try {
    return try_lock_mailbox("imap.example.test", 993, account) ? 0 : 1;
  } catch (const std::system_error&) {
    return 2;
  }
}

constexpr uid_t kOtherAccount = 65534;  // nobody

// Anyone can put something at the lock's name in /tmp before a pass. It may
// neither hold every pass off (each ended with status 4) nor hang one (a
// pipe); the pass is told that the lock cannot be made, which is reported
// and passed over, never "busy".
TEST(MailboxLock, WhatAnotherAccountPutsAtTheNameIsReportedNeverBusy) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a second account";
  struct Case {
    const char* name;
    const char* account;
    // Puts something at `path`; returns the pid of a holder to end, or 0.
    pid_t (*squat)(const std::string& path, const char* account);
  };
  const Case cases[] = {
      {"another account's file, held",
       "held-by-other@example.test",
       [](const std::string&, const char* account) -> pid_t {
         int ready[2];
         if (::pipe(ready) != 0) return 0;
         const pid_t holder = ::fork();
         if (holder == 0) {
           if (::setgid(kOtherAccount) != 0 || ::setuid(kOtherAccount) != 0) ::_exit(1);
           const std::unique_ptr<MailboxLock> lock = try_lock_mailbox("imap.example.test", 993, account);
           const char held = lock ? 'y' : 'n';
           [[maybe_unused]] const ssize_t written = ::write(ready[1], &held, 1);
           ::pause();
           ::_exit(0);
         }
         char held = 0;
         [[maybe_unused]] const ssize_t got = ::read(ready[0], &held, 1);
         ::close(ready[0]);
         ::close(ready[1]);
         return held == 'y' ? holder : 0;
       }},
      {"another account's file, left",
       "left-by-other@example.test",
       [](const std::string& path, const char*) -> pid_t {
         std::filesystem::remove(path);
         const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
         if (fd >= 0) ::close(fd);
         [[maybe_unused]] const int changed = ::chown(path.c_str(), kOtherAccount, kOtherAccount);
         return 0;
       }},
      {"a pipe",
       "pipe@example.test",
       [](const std::string& path, const char*) -> pid_t {
         std::filesystem::remove(path);
         ::mkfifo(path.c_str(), 0666);
         return 0;
       }},
      {"a folder",
       "folder@example.test",
       [](const std::string& path, const char*) -> pid_t {
         std::filesystem::remove(path);
         std::filesystem::create_directory(path);
         return 0;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = "/tmp/" + mailbox_lock_name("imap.example.test", 993, c.account) + ".lock";
    std::filesystem::remove(path);
    const pid_t holder = c.squat(path, c.account);
    if (std::string(c.name).ends_with("held")) {
      ASSERT_NE(holder, 0) << "the other account could not take the lock";
    }
    EXPECT_EQ(status_of_child([&] { return lock_outcome(c.account); }), 2);
    if (holder != 0) {
      ::kill(holder, SIGKILL);
      ::waitpid(holder, nullptr, 0);
    }
    std::filesystem::remove(path);
    // Once it is gone, the lock is made and held as before.
    EXPECT_EQ(status_of_child([&] { return lock_outcome(c.account); }), 0);
    std::filesystem::remove(path);
  }
}

// The lock file is this account's, and nobody else's to read.
TEST(MailboxLock, LockFileIsPrivateToTheAccount) {
  const std::unique_ptr<MailboxLock> lock = try_lock_mailbox("imap.example.test", 993, "private@example.test");
  ASSERT_NE(lock, nullptr);
  struct stat data {};
  const std::string path = "/tmp/" + mailbox_lock_name("imap.example.test", 993, "private@example.test") + ".lock";
  ASSERT_EQ(::lstat(path.c_str(), &data), 0);
  EXPECT_TRUE(S_ISREG(data.st_mode));
  EXPECT_EQ(data.st_uid, ::geteuid());
  EXPECT_EQ(data.st_mode & 0077, 0u);
}

}  // namespace
}  // namespace orvane
