#pragma once

#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "constants/build_constants.h"
#include "mailbox/folder_names.h"
#include "mailbox/reply_reader.h"

namespace orvane {

class TlsStream;

// Where and how patiently to reach the IMAP server.
struct MailboxEndpoint {
  std::string host;
  int port = 993;
  // TCP connection and TLS handshake together.
  std::chrono::milliseconds connect_timeout = IMAP_CONNECT_TIMEOUT;
  // Silence allowed while a reply is due.
  std::chrono::milliseconds reply_timeout = IMAP_REPLY_TIMEOUT;
};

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

// The UIDs of messages listed by their sequence numbers.
struct UidsResult {
  std::string status;  // "OK" or "NO"
  std::string text;    // the server's text of the tagged reply
  // One per number asked for, in the same order: its UID, or nullopt when
  // the server reported none (the message is gone).
  std::vector<std::optional<std::uint32_t>> uids;
};

struct FetchResult {
  std::string status;  // "OK" or "NO"
  // The message's bytes: the BODY[] item of the untagged FETCH response for
  // the message asked for. nullopt when none came (the message was expunged
  // meanwhile, or the server sent BODY[] NIL).
  std::optional<std::string> message;
};

// A UID FETCH of a whole message that was sent and whose reply is still to
// be taken; or, when it could not be sent, why not.
struct FetchTicket {
  std::string tag;
  std::uint32_t uid = 0;
  std::optional<std::string> failure;
};

// What moving one message did, step by step, so that a log line can tell it
// exactly.
enum class MoveOutcome {
  // UID MOVE, or UID COPY + \Deleted + UID EXPUNGE of that UID: the message
  // is in the folder and no longer in the inbox.
  moved,
  // No UIDPLUS: copied and its inbox copy marked \Deleted, but not expunged
  // (a plain EXPUNGE would also remove what other people marked deleted). It
  // leaves the inbox when someone's client expunges it.
  copied_and_marked_deleted,
  // Nothing sent: no folder of that name (`text` is the FolderCheck's
  // problem_text(), which names the similar ones), or the name cannot be a
  // target.
  folder_missing,
  folder_refused,
  // UID MOVE or UID COPY refused, or its reply never came: nothing changed
  // as far as is known (see `unanswered`).
  not_moved,
  // The copy was made, then the \Deleted STORE was refused or its reply
  // never came: the copy exists and the original stays in the inbox.
  copied_only,
  // The copy was made and marked \Deleted, then UID EXPUNGE was refused or
  // its reply never came: the original stays, marked \Deleted.
  copied_not_expunged,
};

struct MoveResult {
  MoveOutcome outcome = MoveOutcome::not_moved;
  // The last command sent ("UID MOVE", "UID COPY", "UID STORE",
  // "UID EXPUNGE"); "" when nothing was sent.
  std::string command;
  // Its status, "OK" or "NO"; "" when neither came (a BAD, the connection
  // broken, nothing sent): `text` says which.
  std::string status;
  // The server's text of that reply, or why there was none, or the
  // folder's problem_text(); fit for a log line.
  std::string text;
  // The last command's reply never came (the connection broke): the server
  // may or may not have carried it out.
  bool unanswered = false;
};

// One logged-in IMAP4rev1 connection over TLS, used from one thread. Each
// operation sends one command and returns once its tagged reply has arrived,
// except request_message(), which leaves its reply to take_message(): the
// next message travels while the current one is handled. Replies are read in
// the order they come and each is kept for its own command: an untagged
// response that belongs to no command waiting (a flag update, data for
// another message) is ignored. Failures are MailboxError: a BAD reply, an
// untagged BYE (except in reply to LOGOUT), a command that the connection's
// state does not allow (nothing is sent then), a reply line that is neither
// tagged, untagged nor a continuation, a time limit run out or a broken
// transport. After a failure of the transport or of the reply's form the
// connection stays broken and every later operation fails without sending.
// A connection that breaks fails every command still waiting with the same
// reason. InterruptRequested (Ctrl+C) passes through every operation; the
// replies under way are then skipped when the next command reads, so that
// logout() still works.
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
  // When the OK brought no capability list (no CAPABILITY code, no untagged
  // CAPABILITY), CAPABILITY is asked again: servers add MOVE or UIDPLUS
  // only after the login. The same for authenticate_bearer().
  void login(std::string_view user, std::string_view password);

  // AUTHENTICATE with an OAuth2 bearer token: XOAUTH2 when the server
  // offers it, else OAUTHBEARER (RFC 7628); the response goes with the
  // command when the server offers SASL-IR, else after its continuation. A
  // refusal's challenge (base64 JSON) is answered with an empty line and its
  // status goes into the failure with the server's text. Fails before
  // sending when the server offers neither mechanism, or the user or token
  // cannot travel. The token never appears in a failure's text.
  void authenticate_bearer(std::string_view user, std::string_view token);

  // Whether the server's newest capability list names `capability`: the
  // CAPABILITY reply of open(), replaced by a list that came later (an
  // untagged CAPABILITY, the CAPABILITY code in the OK of LOGIN or
  // AUTHENTICATE, or the CAPABILITY asked after the login).
  bool has_capability(std::string_view capability) const;

  // ID ("name" {name} "version" {version}) when the server lists ID, else
  // nothing. Some servers refuse SELECT to a client that has not said who
  // it is; a NO or BAD to ID is no failure (what the server minds, the
  // SELECT after it says). Fails only when the connection breaks.
  void identify(std::string_view name, std::string_view version);

  // SELECT {mailbox}. NO leaves the connection authenticated, so a later
  // search() fails without being sent; READ-ONLY in the reply is a failure.
  CommandResult select(std::string_view mailbox);

  // EXAMINE {mailbox}: selected read-only, so that nothing done after it
  // can change a flag. NO leaves the connection authenticated.
  CommandResult examine(std::string_view mailbox);

  // The UIDVALIDITY code of the last SELECT or EXAMINE that succeeded;
  // nullopt when it brought none. UIDs name the same messages only while it
  // stays the same.
  std::optional<std::uint32_t> uid_validity() const;

  // SEARCH {criterion}, no CHARSET.
  SearchResult search(std::string_view criterion);

  // FETCH {set} (UID) of the messages with these sequence numbers, the set
  // written as ranges ("1:3,7"): one round trip for all. Fails before
  // sending when a number is not one (as is_message_number() says) or none
  // is given.
  UidsResult message_uids(const std::vector<std::string>& numbers);

  // UID FETCH {uid} (BODY.PEEK[]), which leaves the \Seen flag alone so
  // that only the read-marking policy decides what becomes seen. Addressed
  // by UID, the message stays the same whatever is expunged meanwhile (a
  // message moved away in the same pass). The message is the BODY[] of the
  // FETCH response that reports this UID.
  FetchResult fetch_message(std::uint32_t uid);
  // The same UID FETCH, sent without waiting for its reply. Never fails with
  // MailboxError: a failure to send is kept in the ticket and raised by
  // take_message(), so that it is reported at that message's turn.
  FetchTicket request_message(std::uint32_t uid);
  // Reads until the reply to the ticket's FETCH is complete (replies of
  // other commands on the way are kept for them) and returns it, or raises
  // its failure. Each ticket is taken once; one not taken before logout() is
  // skipped there.
  FetchResult take_message(const FetchTicket& ticket);

  // UID STORE {uids} {operation} ({flag}), the set written as ranges, e.g.
  // UID STORE 12 +FLAGS (\Seen) or UID STORE 4:6 +FLAGS (\Flagged). Fails
  // before sending when no UID (or a zero) is given.
  CommandResult store(const std::vector<std::uint32_t>& uids, std::string_view operation, std::string_view flag);

  // The server's hierarchy delimiter, from LIST "" "" (asked once per
  // connection, then kept); nullopt for a server without hierarchy (NIL).
  // A NO is a MailboxError.
  std::optional<char> hierarchy_delimiter();

  // LIST "" "*": every mailbox of the account, names decoded to person form,
  // in the server's order; the list is kept for find_folder(). A NO is a
  // MailboxError.
  std::vector<MailFolder> list_folders();

  // Whether `name` (person form, "已归档/发票") names a folder that can take
  // messages: checked against the kept list (list_folders() when there is
  // none yet), with similar names when it does not exist. Nothing is
  // created. Fails only as list_folders() does.
  FolderCheck find_folder(std::string_view name);

  // Moves the message with this UID from the selected mailbox to the folder
  // `name` (person form): UID MOVE when the server lists MOVE; else UID
  // COPY, UID STORE +FLAGS.SILENT (\Deleted) and, when it lists UIDPLUS,
  // UID EXPUNGE of that UID alone. Never a plain EXPUNGE. The folder is
  // looked up first as find_folder() does, and a folder that does not exist
  // is not created. Every failure is told in the result, step by step;
  // only Ctrl+C (InterruptRequested) passes through.
  MoveResult move_message(std::uint32_t uid, std::string_view name);

  // LOGOUT, then closes TLS and TCP whatever the reply was. The server's BYE
  // is expected here; the reply's failures are still raised after closing.
  // Replies still due to earlier commands (after Ctrl+C) are read past for
  // at most a second, however much of a message is still on its way; when
  // that time runs out the connection is closed at once and the result is
  // false. Otherwise true.
  bool logout();

 private:
  enum class State { not_authenticated, authenticated, selected, logged_out };
  enum class Command {
    capability,
    login,
    authenticate,
    select,
    search,
    fetch,
    logout,
    id,
    examine,
    uid_fetch,
    uid_store,
    list,
    uid_move,
    uid_copy,
    uid_expunge
  };
  struct Reply;
  struct Waiting;

  MailboxConnection(std::unique_ptr<TlsStream> stream, const MailboxEndpoint& endpoint);

  void answer_continuation(std::string_view text);
  void read_greeting();
  void check_capabilities();
  // After a login whose OK brought no capability list.
  void refresh_capabilities();
  Reply execute(Command command, std::string_view arguments = {});
  // Sends the command and notes it as waiting; returns its tag.
  std::string start(Command command, std::string_view arguments = {});
  Reply await(const std::string& tag);
  void read_response();
  void keep_untagged(ServerResponse& response);
  void note_capabilities(std::string_view list);
  void complete(const std::string& tag, std::string_view rest, const std::string& line);
  Waiting* waiting_for(Command command, std::string_view number = {});
  std::vector<MailFolder> list(std::string_view reference, std::string_view pattern);
  void send(std::string_view name, const std::string& line);
  std::optional<ServerResponse> receive();
  std::size_t read_from_server(char* data, std::size_t size);
  // Marks the connection broken and fails every waiting command; no throw.
  void break_connection(std::string reason);
  [[noreturn]] void fail_broken(std::string reason);
  // A server's text for a log line, the password taken out first.
  std::string server_text(std::string_view text) const;

  std::unique_ptr<TlsStream> stream_;
  std::chrono::milliseconds reply_timeout_;
  ReplyReader reader_;
  State state_ = State::not_authenticated;
  unsigned tag_counter_ = 0;
  // Commands sent whose tagged reply has not been taken, in sending order.
  std::list<Waiting> waiting_;
  // An untagged BYE came while LOGOUT was waiting.
  bool bye_ = false;
  // The server's newest capability list, as it sent it, and how many lists
  // came so far (a login's OK is seen to have brought one by the count).
  std::string capabilities_;
  unsigned capability_lists_ = 0;
  // The UIDVALIDITY of the mailbox selected, and the one a SELECT or
  // EXAMINE under way reported.
  std::optional<std::uint32_t> uid_validity_;
  // LIST "" "": asked once.
  std::optional<std::optional<char>> delimiter_;
  // The last LIST "" "*", for find_folder().
  std::optional<std::vector<MailFolder>> folders_;
  // Why the connection cannot be used any more, once it cannot.
  std::optional<std::string> broken_;
  std::string host_;
  int port_ = 0;
  // The password once LOGIN was sent, the token and its SASL form once
  // AUTHENTICATE was: a server may echo them in any text.
  std::vector<std::string> secrets_;
  // AUTHENTICATE: the response still to send at the server's continuation,
  // and the challenge of a refusal, decoded.
  std::optional<std::string> sasl_response_;
  std::optional<std::string> sasl_challenge_;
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
