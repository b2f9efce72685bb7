#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace orvane {

// Held by the one pass of a mailbox that may run at a time on this machine.
// The operating system releases it when the process ends in any way, a crash
// included, so a pass that died never blocks the next start.
class MailboxLock {
 public:
  virtual ~MailboxLock() = default;
};

// Takes the lock of the mailbox `account` on `server` at `port` (a named
// mutex on Windows that only this account may open, a locked file in /tmp
// on POSIX that must be a plain file of this account), without waiting.
// Null when another pass of this account holds it. Throws std::system_error
// when the lock cannot be made at all, also when another account made it
// first or put something else at its name: that is a fault to report, not
// a pass running.
std::unique_ptr<MailboxLock> try_lock_mailbox(std::string_view server, int port, std::string_view account);

// The name of that lock, the same on every host: "orvane-mailbox-" and a
// hash of server (letter case ignored), port and account.
std::string mailbox_lock_name(std::string_view server, int port, std::string_view account);

}  // namespace orvane
