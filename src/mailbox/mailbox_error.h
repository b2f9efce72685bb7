#pragma once

#include <stdexcept>

namespace orvane {

// A failure of the mailbox connection that its callers are built to handle:
// a BAD reply, an unexpected BYE, a command the connection's state does not
// allow, a read-only inbox, a malformed reply or a broken transport. The
// text says what failed and never holds the password.
class MailboxError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A command that was sent but whose reply was cut off when the connection
// broke: the server may or may not have carried it out.
class UnansweredCommand : public MailboxError {
 public:
  using MailboxError::MailboxError;
};

// The server answered a login with NO: the credential was refused, the
// connection itself is sound.
class LoginRefused : public MailboxError {
 public:
  using MailboxError::MailboxError;
};

}  // namespace orvane
