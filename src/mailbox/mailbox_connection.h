#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mailbox/reply_reader.h"

namespace orvane {

class TlsStream;

// Where and how patiently to reach the IMAP server.
struct MailboxEndpoint {
  std::string host;
  int port = 993;
  // TCP connection and TLS handshake together.
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(30)};
  // Silence allowed while a reply is due.
  std::chrono::milliseconds reply_timeout{std::chrono::seconds(120)};
};

// The fetch items for a whole message that leave its \Seen flag alone, so
// that only the read-marking policy decides what becomes seen.
inline constexpr std::string_view kWholeMessagePeek = "(BODY.PEEK[])";

// Result of select() and store(): the condition of the tagged reply, "OK" or
// "NO". A BAD reply never becomes a status; it is a MailboxError.
struct CommandResult {
  std::string status;
  // The tagged line after its tag ("NO [CANNOT] ..."), as an excerpt fit for a
  // log line: what the server said it did or why it refused.
  std::string text;
};

struct SearchResult {
  std::string status;  // "OK" or "NO"
  // The text of each untagged SEARCH response in arrival order, keyword
  // removed: message numbers separated by spaces, "" when nothing matched.
  // nullopt when the server sent no SEARCH response at all.
  std::optional<std::vector<std::string>> data;
};

// One element of the FETCH data. A message-bearing element has `literal`:
// `text` is the response up to it ("1 (BODY[] {385}") and `literal` its
// bytes, the whole message. A plain element has only `text`: what follows a
// literal (normally ")"), or a whole response without one, such as the flag
// update "1 (FLAGS (\Seen))".
struct FetchElement {
  std::string text;
  std::optional<std::string> literal;
};

struct FetchResult {
  std::string status;  // "OK" or "NO"
  // Untagged FETCH responses in arrival order, each as its elements.
  std::vector<FetchElement> data;

  // The first message-bearing element, or nullptr when there is none (the
  // message was expunged meanwhile, say).
  const FetchElement* first_message() const;
  FetchElement* first_message();
};

// One logged-in IMAP4rev1 connection over TLS, used from one thread, one
// command at a time. Each operation sends one command and returns once its
// tagged reply has arrived. Failures are MailboxError: a BAD reply, an
// untagged BYE (except in reply to LOGOUT), a command that the connection's
// state does not allow (nothing is sent then), a reply line that is neither
// tagged, untagged nor a continuation, a time limit run out or a broken
// transport. After a failure of the transport or of the reply's form the
// connection stays broken and every later operation fails without sending.
// InterruptRequested (Ctrl+C) passes through every operation; the reply
// under way is then skipped when the next command reads, so that logout()
// still works.
class MailboxConnection {
 public:
  // TCP and TLS to the endpoint, the server's greeting (it must be an
  // untagged OK) and CAPABILITY (it must name IMAP4rev1 or IMAP4). The
  // connection is then not authenticated.
  static std::unique_ptr<MailboxConnection> open(const MailboxEndpoint& endpoint);

  // Closes TLS and TCP, without LOGOUT when logout() was not called.
  ~MailboxConnection();
  MailboxConnection(const MailboxConnection&) = delete;
  MailboxConnection& operator=(const MailboxConnection&) = delete;

  // LOGIN `user` as an atom and `password` as a quoted string. Fails before
  // sending when either cannot travel so (the password: non-ASCII, CR, LF or
  // NUL), and when the server answers NO or BAD, with the server's text.
  void login(std::string_view user, std::string_view password);

  // SELECT {mailbox}. NO leaves the connection authenticated, so a later
  // search() fails without being sent; READ-ONLY in the reply is a failure.
  CommandResult select(std::string_view mailbox);

  // SEARCH {criterion}, no CHARSET.
  SearchResult search(std::string_view criterion);

  // FETCH {number} {items}. Callers pass kWholeMessagePeek for the whole
  // message. `number` must be a message sequence number; anything else fails
  // before sending.
  FetchResult fetch(std::string_view number, std::string_view items);

  // STORE {number} {operation} ({flag}), e.g. STORE 3 +FLAGS (\Seen).
  CommandResult store(std::string_view number, std::string_view operation, std::string_view flag);

  // LOGOUT, then closes TLS and TCP whatever the reply was. The server's BYE
  // is expected here; the reply's failures are still raised after closing.
  void logout();

 private:
  enum class State { not_authenticated, authenticated, selected, logged_out };
  enum class Command { capability, login, select, search, fetch, store, logout };
  struct Reply;

  MailboxConnection(std::unique_ptr<TlsStream> stream, std::chrono::milliseconds reply_timeout);

  void read_greeting();
  void check_capabilities();
  Reply execute(Command command, std::string_view arguments = {});
  void send(std::string_view name, const std::string& line);
  Reply read_reply(Command command, const std::string& tag);
  std::optional<ServerResponse> receive();
  std::size_t read_from_server(char* data, std::size_t size);
  [[noreturn]] void fail_broken(std::string reason);
  // A server's text for a log line, the password taken out first.
  std::string server_text(std::string_view text) const;

  std::unique_ptr<TlsStream> stream_;
  std::chrono::milliseconds reply_timeout_;
  ReplyReader reader_;
  State state_ = State::not_authenticated;
  unsigned tag_counter_ = 0;
  // Tags of commands whose reply was cut short by Ctrl+C; their tagged lines
  // are passed over when they arrive.
  std::vector<std::string> abandoned_tags_;
  // The password once LOGIN was sent: a server may echo it in any text.
  std::string secret_;
  // Why the connection cannot be used any more, once it cannot.
  std::optional<std::string> broken_;
  // A server that trickles bytes is never silent for long, yet may never
  // finish its reply: while a reply is due, every span of reply_timeout_
  // must bring a minimum of bytes. The span and its bytes so far.
  std::chrono::steady_clock::time_point span_start_;
  std::size_t span_bytes_ = 0;
  // When set, reading fails at this point in time: the logout after Ctrl+C
  // cut a reply short must not keep the user waiting.
  std::optional<std::chrono::steady_clock::time_point> deadline_;
};

}  // namespace orvane
