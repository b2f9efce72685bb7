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
// mutex on Windows, a locked file in /tmp on POSIX), without waiting.
// Null when another process holds it. Throws std::system_error when the lock
// cannot be made at all.
std::unique_ptr<MailboxLock> try_lock_mailbox(std::string_view server, int port, std::string_view account);

// The name of that lock, the same on every host: "orvane-mailbox-" and a
// hash of server (letter case ignored), port and account.
std::string mailbox_lock_name(std::string_view server, int port, std::string_view account);

}  // namespace orvane
