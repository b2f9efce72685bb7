#include "mailbox/mailbox_connection.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "config/mailbox_account.h"
#include "mailbox/bearer_challenge.h"
#include "mailbox/imap_syntax.h"
#include "mailbox/mailbox_error.h"
#include "mime/base64.h"
#include "text/base64.h"
#include "mailbox/provider_advice.h"
#include "net/tls_stream.h"
#include "platform/console.h"
#include "text/ascii.h"

namespace orvane {
namespace {

// What a server must send in each span of the reply time limit while a
// reply is due: 16 KiB in 120 s, about 136 bytes a second. Any working link
// is far faster; a server that dribbles a byte every 100 ms is not.
constexpr std::size_t kMinBytesPerSpan = 16 * 1024;
// How long the logout may take after Ctrl+C cut a reply short.
constexpr std::chrono::seconds kLogoutAfterInterrupt{1};
// Data responses kept for one reply. Each costs far more memory than its few
// bytes on the wire, so a flood of them (a million SEARCH responses) must end
// the reply; a sound server sends one. (A FETCH keeps only its message.)
constexpr std::size_t kMaxDataResponses = 100'000;

constexpr std::string_view kOk = "OK";
constexpr std::string_view kNo = "NO";

// In the order of MailboxConnection::Command: what goes on the wire.
constexpr std::string_view kCommandNames[] = {"CAPABILITY", "LOGIN",  "AUTHENTICATE", "SELECT",   "SEARCH",
                                              "FETCH",      "LOGOUT", "ID",           "EXAMINE",  "UID FETCH",
                                              "UID STORE",  "LIST",   "UID MOVE",     "UID COPY", "UID EXPUNGE"};
// What failure texts call them: a fetch and a mark by UID are the fetch
// and the mark the log has always named.
constexpr std::string_view kShownNames[] = {"CAPABILITY", "LOGIN",  "AUTHENTICATE", "SELECT",   "SEARCH",
                                            "FETCH",      "LOGOUT", "ID",           "EXAMINE",  "FETCH",
                                            "STORE",      "LIST",   "UID MOVE",     "UID COPY", "UID EXPUNGE"};

bool is_number(std::string_view word) { return !word.empty() && std::all_of(word.begin(), word.end(), is_ascii_digit); }

// Between the fields of an XOAUTH2 or OAUTHBEARER response (^A).
constexpr char kSaslSeparator = '\x01';

// The fetch items for a whole message.
constexpr std::string_view kWholeMessagePeek = "(BODY.PEEK[])";

// "1:3,7" for {3, 1, 2, 7}: one command for any number of messages, as
// short as the set allows.
std::string number_set(std::vector<std::uint32_t> numbers) {
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  std::string set;
  for (std::size_t i = 0; i < numbers.size();) {
    std::size_t last = i;
    while (last + 1 < numbers.size() && numbers[last + 1] == numbers[last] + 1) ++last;
    if (!set.empty()) set += ',';
    set += std::to_string(numbers[i]);
    if (last > i) set += fmt::format(":{}", numbers[last]);
    i = last + 1;
  }
  return set;
}

std::optional<std::uint32_t> parse_number(std::string_view word) {
  if (!is_message_number(word)) return std::nullopt;
  return static_cast<std::uint32_t>(std::stoul(std::string(word)));
}

}  // namespace

struct MailboxConnection::Reply {
  std::string status;  // "OK" or "NO"
  std::string text;    // the tagged line after its tag, for error texts
  // Untagged responses of the command's own kind, keyword removed; FETCH
  // keeps none but its message.
  std::vector<ServerResponse> data;
  std::optional<std::string> message;  // UID FETCH: its BODY[] literal
  bool read_only = false;
  std::optional<std::uint32_t> uid_validity;  // SELECT, EXAMINE
  // FETCH (UID): message sequence number and UID of each response.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> uids;
};

// A command sent whose tagged reply has not been taken yet.
struct MailboxConnection::Waiting {
  Command command;
  std::string tag;
  std::string number;  // UID FETCH: the UID asked for
  Reply reply;
  bool done = false;
  std::optional<MailboxError> failure;
  // The failure is the connection's, which broke before the reply was in.
  bool unanswered = false;
  // Nobody will take the reply (Ctrl+C cut it short, or logout came first):
  // its data is dropped and its tagged line passed over.
  bool abandoned = false;
};

namespace {

// The list inside a "[CAPABILITY ...]" response code at the start of `text`.
std::string_view capability_code(std::string_view text) {
  text.remove_prefix(std::string_view("[CAPABILITY ").size());
  return text.substr(0, text.find(']'));
}

// True when `text`, the part of a FETCH response before a literal, names
// that literal BODY[]: "3 (FLAGS (\Seen) BODY[] {385}".
bool introduces_whole_body(std::string_view text) {
  const std::size_t open = text.rfind('{');
  if (open == std::string_view::npos) return false;
  text = text.substr(0, open);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  constexpr std::string_view kItem = "BODY[]";
  if (text.size() < kItem.size() || !equals_ignoring_ascii_case(text.substr(text.size() - kItem.size()), kItem)) {
    return false;
  }
  text.remove_suffix(kItem.size());
  return text.empty() || text.back() == ' ' || text.back() == '(';
}

// The UID item of a FETCH response ("* 5 FETCH (FLAGS (\Seen) UID 12 BODY[]
// {385}" ... ")"), read outside the literals, quoted strings and inner
// lists, so that a flag or a header text cannot pass for it.
std::optional<std::uint32_t> fetch_response_uid(const ServerResponse& response) {
  std::string items;
  for (const std::string& text : response.texts) items += text;
  const std::size_t open = items.find('(');
  if (open == std::string::npos) return std::nullopt;
  int depth = 0;
  bool quoted = false;
  std::string word;
  bool after_uid = false;
  for (std::size_t i = open; i < items.size(); ++i) {
    const char c = items[i];
    if (quoted) {
      if (c == '\\') ++i;
      if (c == '"') quoted = false;
      continue;
    }
    const bool ends_word = c == ' ' || c == '(' || c == ')' || c == '"';
    if (ends_word && depth == 1 && !word.empty()) {
      if (after_uid) return parse_number(word);
      after_uid = equals_ignoring_ascii_case(word, "UID");
      word.clear();
    }
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (c == '"') quoted = true;
    if (!ends_word && depth == 1) word += c;
    if (ends_word && c != ' ') after_uid = false;
  }
  return std::nullopt;
}

// One untagged LIST response after its keyword: "(\HasNoChildren) "." INBOX.a",
// the name possibly quoted or a literal.
struct ListEntry {
  std::vector<std::string> attributes;
  std::optional<char> delimiter;
  std::string name;
};

// Takes a quoted string from the front of `text`: "a\\"b" gives a"b.
std::optional<std::string> take_quoted(std::string_view& text) {
  if (text.empty() || text.front() != '"') return std::nullopt;
  std::string value;
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      value += text[++i];
    } else if (text[i] == '"') {
      text.remove_prefix(i + 1);
      return value;
    } else {
      value += text[i];
    }
  }
  return std::nullopt;
}

std::optional<ListEntry> parse_list_entry(const ServerResponse& response) {
  std::string_view text = response.texts.front();
  ListEntry entry;
  if (!text.starts_with('(')) return std::nullopt;
  const std::size_t close = text.find(')');
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view attributes = text.substr(1, close - 1);
  while (!attributes.empty()) {
    if (std::string_view word = take_word(attributes); !word.empty()) entry.attributes.emplace_back(word);
  }
  text.remove_prefix(close + 1);
  if (!text.starts_with(' ')) return std::nullopt;
  text.remove_prefix(1);
  if (starts_with_ignoring_ascii_case(text, "NIL")) {
    text.remove_prefix(3);
  } else {
    const std::optional<std::string> delimiter = take_quoted(text);
    if (!delimiter || delimiter->size() != 1) return std::nullopt;
    entry.delimiter = delimiter->front();
  }
  if (!text.starts_with(' ')) return std::nullopt;
  text.remove_prefix(1);
  if (text.starts_with('"')) {
    std::optional<std::string> name = take_quoted(text);
    if (!name) return std::nullopt;
    entry.name = std::move(*name);
  } else if (text.starts_with('{')) {
    if (response.literals.empty()) return std::nullopt;
    entry.name = response.literals.front();
  } else {
    entry.name = std::string(take_word(text));
    if (entry.name.empty()) return std::nullopt;
  }
  return entry;
}

bool has_attribute(const ListEntry& entry, std::string_view attribute) {
  return std::any_of(entry.attributes.begin(), entry.attributes.end(),
                     [&](const std::string& a) { return equals_ignoring_ascii_case(a, attribute); });
}

}  // namespace

MailboxConnection::MailboxConnection(std::unique_ptr<TlsStream> stream, const MailboxEndpoint& endpoint)
    : stream_(std::move(stream)),
      reply_timeout_(endpoint.reply_timeout),
      reader_([this](char* data, std::size_t size) { return read_from_server(data, size); }),
      host_(endpoint.host),
      port_(endpoint.port),
      span_start_(std::chrono::steady_clock::now()) {}

MailboxConnection::~MailboxConnection() = default;

std::unique_ptr<MailboxConnection> MailboxConnection::open(const MailboxEndpoint& endpoint) {
  std::unique_ptr<TlsStream> stream;
  try {
    stream = TlsStream::connect(endpoint.host, endpoint.port, endpoint.connect_timeout);
  } catch (const std::runtime_error& e) {
    throw MailboxError(e.what());
  }
  std::unique_ptr<MailboxConnection> connection(new MailboxConnection(std::move(stream), endpoint));
  connection->read_greeting();
  connection->check_capabilities();
  return connection;
}

void MailboxConnection::read_greeting() {
  reader_.begin_reply();
  const std::optional<ServerResponse> greeting = receive();
  if (!greeting) fail_broken("服务器没有发送问候就关闭了连接");
  std::string_view rest = greeting->texts.front();
  if (take_word(rest) != "*" || !equals_ignoring_ascii_case(take_word(rest), kOk)) {
    fail_broken(with_provider_advice(fmt::format("服务器的问候不是 OK: {}", server_text(greeting->texts.front()))));
  }
  reader_.begin_reply();
}

void MailboxConnection::check_capabilities() {
  const Reply reply = execute(Command::capability);
  if (reply.data.empty()) throw MailboxError("服务器没有返回能力列表 (CAPABILITY)");
  // A later list replaces an earlier one.
  const std::string& list = reply.data.back().texts.front();
  note_capabilities(list);
  if (has_capability("IMAP4rev1") || has_capability("IMAP4")) return;
  throw MailboxError(fmt::format("服务器不支持 IMAP4rev1: CAPABILITY {}", server_text(list)));
}

void MailboxConnection::note_capabilities(std::string_view list) {
  capabilities_ = std::string(list);
  ++capability_lists_;
}

void MailboxConnection::refresh_capabilities() {
  try {
    execute(Command::capability);
  } catch (const MailboxError&) {
    // A server that minds being asked twice keeps the list it gave before
    // the login; only a broken connection ends the login.
    if (broken_) throw;
  }
}

bool MailboxConnection::has_capability(std::string_view capability) const {
  std::string_view rest = capabilities_;
  while (!rest.empty()) {
    if (equals_ignoring_ascii_case(take_word(rest), capability)) return true;
  }
  return false;
}

void MailboxConnection::identify(std::string_view name, std::string_view version) {
  if (!has_capability("ID")) return;
  const std::optional<std::string> quoted_name = imap_quoted(name);
  const std::optional<std::string> quoted_version = imap_quoted(version);
  if (!quoted_name || !quoted_version) return;
  try {
    execute(Command::id, fmt::format("(\"name\" {} \"version\" {})", *quoted_name, *quoted_version));
  } catch (const MailboxError&) {
    // A BAD: the server did not like the command, which is no reason to
    // give up. A broken connection is.
    if (broken_) throw;
  }
}

void MailboxConnection::login(std::string_view user, std::string_view password) {
  if (!is_imap_atom(user)) {
    throw MailboxError(fmt::format("账户名 {} 不能作为 IMAP 原子发送", server_text(user)));
  }
  if (const std::optional<std::string> refusal = unsendable_password(password)) throw MailboxError(*refusal);
  const std::optional<std::string> quoted = imap_quoted(password);
  if (!quoted) throw MailboxError("邮箱密码无法作为 IMAP 字符串发送");
  secrets_.emplace_back(password);
  const unsigned lists_before = capability_lists_;
  const Reply reply = execute(Command::login, fmt::format("{} {}", user, *quoted));
  if (reply.status != kOk) {
    std::string failure = with_provider_advice(fmt::format("登录失败: {}", server_text(reply.text)));
    // NO is the server's verdict on the credentials, unless it says it is
    // only unavailable for now; BAD is a fault of the exchange.
    if (reply.status == kNo && !starts_with_ignoring_ascii_case(reply.text, "[UNAVAILABLE]")) {
      throw LoginRefused(std::move(failure));
    }
    throw MailboxError(std::move(failure));
  }
  state_ = State::authenticated;
  if (capability_lists_ == lists_before) refresh_capabilities();
}

void MailboxConnection::authenticate_bearer(std::string_view user, std::string_view token) {
  const bool xoauth2 = has_capability("AUTH=XOAUTH2");
  if (!xoauth2 && !has_capability("AUTH=OAUTHBEARER")) {
    throw MailboxError("服务器不支持 OAuth2 登录（能力列表中没有 AUTH=XOAUTH2 或 AUTH=OAUTHBEARER）");
  }
  // Both carry the user and the token between ^A separators: a control
  // character in either would change what the server reads.
  const auto has_control = [](std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
  };
  if (user.empty() || has_control(user)) {
    throw MailboxError(fmt::format("账户名 {} 不能用于 OAuth2 登录", server_text(user)));
  }
  if (token.empty() || has_control(token) || token.find(' ') != std::string_view::npos) {
    throw MailboxError("访问令牌为空或含有空格、控制字符，无法用于登录");
  }
  std::string response;
  if (xoauth2) {
    response = fmt::format("user={1}{0}auth=Bearer {2}{0}{0}", kSaslSeparator, user, token);
  } else {
    // RFC 7628: "," and "=" in the authorisation identity are escaped.
    std::string identity;
    for (const char c : user) {
      identity += c == ',' ? std::string("=2C") : c == '=' ? std::string("=3D") : std::string(1, c);
    }
    response = fmt::format("n,a={1},{0}host={2}{0}port={3}{0}auth=Bearer {4}{0}{0}", kSaslSeparator, identity, host_,
                           port_, token);
  }
  std::string encoded = encode_base64(response);
  secrets_.emplace_back(token);
  secrets_.push_back(encoded);
  const std::string_view mechanism = xoauth2 ? "XOAUTH2" : "OAUTHBEARER";
  sasl_challenge_.reset();
  std::string arguments(mechanism);
  if (has_capability("SASL-IR")) {
    arguments += ' ' + encoded;
  } else {
    sasl_response_ = std::move(encoded);
  }
  const unsigned lists_before = capability_lists_;
  const Reply reply = execute(Command::authenticate, arguments);
  sasl_response_.reset();
  if (reply.status != kOk) {
    std::string failure = fmt::format("OAuth2 登录失败 ({}): {}", mechanism, server_text(reply.text));
    if (sasl_challenge_) failure += fmt::format("（服务器的说明: {}）", server_text(*sasl_challenge_));
    throw LoginRefused(with_provider_advice(std::move(failure)));
  }
  state_ = State::authenticated;
  if (capability_lists_ == lists_before) refresh_capabilities();
}

// The server asks for more of an AUTHENTICATE: first the response when it
// did not go with the command, then, on a refusal, it shows its challenge
// and waits for an empty line before its NO.
void MailboxConnection::answer_continuation(std::string_view text) {
  if (sasl_response_) {
    const std::string line = *sasl_response_ + "\r\n";
    sasl_response_.reset();
    send("AUTHENTICATE", line);
    return;
  }
  text.remove_prefix(std::min<std::size_t>(text.size(), 1));  // "+"
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  sasl_challenge_ = bearer_challenge_text(decode_base64(text));
  send("AUTHENTICATE", "\r\n");
}

CommandResult MailboxConnection::select(std::string_view mailbox) {
  const Reply reply = execute(Command::select, mailbox);
  // The server deselects on any SELECT that does not succeed.
  state_ = reply.status == kOk && !reply.read_only ? State::selected : State::authenticated;
  uid_validity_ = reply.status == kOk ? reply.uid_validity : std::nullopt;
  if (reply.status == kOk && reply.read_only) {
    throw MailboxError(fmt::format("邮箱 {} 只能以只读方式打开 (READ-ONLY)，无法标记邮件", mailbox));
  }
  return {reply.status, server_text(reply.text)};
}

CommandResult MailboxConnection::examine(std::string_view mailbox) {
  const Reply reply = execute(Command::examine, mailbox);
  state_ = reply.status == kOk ? State::selected : State::authenticated;
  uid_validity_ = reply.status == kOk ? reply.uid_validity : std::nullopt;
  return {reply.status, server_text(reply.text)};
}

SearchResult MailboxConnection::search(std::string_view criterion) {
  Reply reply = execute(Command::search, criterion);
  SearchResult result{reply.status, std::nullopt};
  if (!reply.data.empty()) {
    result.data.emplace();
    for (ServerResponse& response : reply.data) result.data->push_back(std::move(response.texts.front()));
  }
  return result;
}

std::optional<std::uint32_t> MailboxConnection::uid_validity() const { return uid_validity_; }

UidsResult MailboxConnection::message_uids(const std::vector<std::string>& numbers) {
  std::vector<std::uint32_t> set;
  for (const std::string& number : numbers) {
    const std::optional<std::uint32_t> value = parse_number(number);
    if (!value) throw MailboxError(fmt::format("无效的邮件编号: {}", server_text(number)));
    set.push_back(*value);
  }
  if (set.empty()) throw MailboxError("没有要查询 UID 的邮件");
  const Reply reply = execute(Command::fetch, number_set(set) + " (UID)");
  UidsResult result{reply.status, server_text(reply.text), {}};
  for (const std::uint32_t number : set) {
    const auto found =
        std::find_if(reply.uids.begin(), reply.uids.end(),
                     [&](const std::pair<std::uint32_t, std::uint32_t>& p) { return p.first == number; });
    result.uids.push_back(found == reply.uids.end() ? std::nullopt : std::optional(found->second));
  }
  return result;
}

FetchResult MailboxConnection::fetch_message(std::uint32_t uid) { return take_message(request_message(uid)); }

FetchTicket MailboxConnection::request_message(std::uint32_t uid) {
  FetchTicket ticket{{}, uid, std::nullopt};
  try {
    if (uid == 0) throw MailboxError("无效的邮件 UID: 0");
    ticket.tag = start(Command::uid_fetch, fmt::format("{} {}", uid, kWholeMessagePeek));
  } catch (const MailboxError& e) {
    ticket.failure = e.what();
  }
  return ticket;
}

FetchResult MailboxConnection::take_message(const FetchTicket& ticket) {
  if (ticket.failure) throw MailboxError(*ticket.failure);
  Reply reply = await(ticket.tag);
  return {reply.status, std::move(reply.message)};
}

CommandResult MailboxConnection::store(const std::vector<std::uint32_t>& uids, std::string_view operation,
                                       std::string_view flag) {
  if (uids.empty() || std::find(uids.begin(), uids.end(), 0u) != uids.end()) {
    throw MailboxError("无效的邮件 UID 集合");
  }
  const Reply reply = execute(Command::uid_store, fmt::format("{} {} ({})", number_set(uids), operation, flag));
  return {reply.status, server_text(reply.text)};
}

std::vector<MailFolder> MailboxConnection::list(std::string_view reference, std::string_view pattern) {
  const Reply reply = execute(Command::list, fmt::format("{} {}", *imap_quoted(reference), *imap_quoted(pattern)));
  if (reply.status != kOk) {
    throw MailboxError(fmt::format("服务器拒绝列出邮件文件夹 (LIST): {}", server_text(reply.text)));
  }
  std::vector<MailFolder> folders;
  for (const ServerResponse& response : reply.data) {
    const std::optional<ListEntry> entry = parse_list_entry(response);
    if (!entry) throw MailboxError(fmt::format("无法识别的 LIST 回复: {}", server_text(response.texts.front())));
    if (pattern.empty()) {
      // LIST "" "" answers with the delimiter alone.
      delimiter_ = entry->delimiter;
      continue;
    }
    folders.push_back(MailFolder{person_folder_name(entry->name, entry->delimiter), entry->name,
                                 !has_attribute(*entry, "\\Noselect") && !has_attribute(*entry, "\\NonExistent")});
  }
  return folders;
}

std::optional<char> MailboxConnection::hierarchy_delimiter() {
  if (!delimiter_) {
    list("", "");
    if (!delimiter_) throw MailboxError("服务器没有告知邮件文件夹的层级分隔符 (LIST \"\" \"\")");
  }
  return *delimiter_;
}

std::vector<MailFolder> MailboxConnection::list_folders() {
  std::vector<MailFolder> folders = list("", "*");
  folders_ = folders;
  return folders;
}

FolderCheck MailboxConnection::find_folder(std::string_view name) {
  const std::optional<char> delimiter = hierarchy_delimiter();
  // A name no server could take needs no list.
  if (folder_name_problem(name, delimiter)) return check_folder(name, delimiter, {});
  if (!folders_) list_folders();
  return check_folder(name, delimiter, *folders_);
}

MoveResult MailboxConnection::move_message(std::uint32_t uid, std::string_view name) {
  MoveResult result;
  // One step: its command, and whether it was answered OK. A failure ends
  // in the result as what the step left behind.
  const auto step = [&](Command command, const std::string& arguments) {
    result.command = kCommandNames[static_cast<int>(command)];
    result.status.clear();
    result.unanswered = false;
    try {
      const Reply reply = execute(command, arguments);
      result.status = reply.status;
      result.text = server_text(reply.text);
    } catch (const UnansweredCommand& e) {
      result.unanswered = true;
      result.text = e.what();
    } catch (const MailboxError& e) {
      result.text = e.what();
    }
    return result.status == kOk;
  };

  FolderCheck folder;
  try {
    folder = find_folder(name);
  } catch (const MailboxError& e) {
    result.text = e.what();
    return result;
  }
  if (!folder.exists()) {
    result.outcome = folder.refusal ? MoveOutcome::folder_refused : MoveOutcome::folder_missing;
    result.text = folder.problem_text();
    return result;
  }
  if (uid == 0) {
    result.text = "无效的邮件 UID: 0";
    return result;
  }
  // Modified UTF-7 is printable ASCII: it always travels quoted.
  const std::string target = fmt::format("{} {}", uid, *imap_quoted(*folder.server_name));
  if (has_capability("MOVE")) {
    result.outcome = step(Command::uid_move, target) ? MoveOutcome::moved : MoveOutcome::not_moved;
    return result;
  }
  if (!step(Command::uid_copy, target)) {
    result.outcome = MoveOutcome::not_moved;
    return result;
  }
  if (!step(Command::uid_store, fmt::format("{} +FLAGS.SILENT (\\Deleted)", uid))) {
    result.outcome = MoveOutcome::copied_only;
    return result;
  }
  // Without UIDPLUS only a plain EXPUNGE could remove it, and that would
  // also remove every message someone else marked deleted.
  if (!has_capability("UIDPLUS")) {
    result.outcome = MoveOutcome::copied_and_marked_deleted;
    return result;
  }
  result.outcome =
      step(Command::uid_expunge, std::to_string(uid)) ? MoveOutcome::moved : MoveOutcome::copied_not_expunged;
  return result;
}

bool MailboxConnection::logout() {
  // Replies that nobody will take: a fetch sent ahead of a Ctrl+C, or one
  // that Ctrl+C cut short. They are read past, but not for long: a large
  // message on a slow link could take minutes, where the user asked to
  // stop. When the time is up the connection is closed without waiting for
  // the LOGOUT's reply; the server ends the session as for any client that
  // goes away, and the fetch peeked, so nothing became seen.
  if (!waiting_.empty()) deadline_ = std::chrono::steady_clock::now() + kLogoutAfterInterrupt;
  for (Waiting& waiting : waiting_) waiting.abandoned = true;
  try {
    execute(Command::logout);
  } catch (const MailboxError&) {
    stream_->close();
    if (deadline_ && std::chrono::steady_clock::now() >= *deadline_) return false;
    throw;
  } catch (...) {
    stream_->close();
    throw;
  }
  stream_->close();
  return true;
}

MailboxConnection::Reply MailboxConnection::execute(Command command, std::string_view arguments) {
  return await(start(command, arguments));
}

std::string MailboxConnection::start(Command command, std::string_view arguments) {
  const std::string_view wire_name = kCommandNames[static_cast<int>(command)];
  const std::string_view name = kShownNames[static_cast<int>(command)];
  bool allowed = false;
  switch (command) {
    case Command::capability:
    case Command::id:
    case Command::logout:
      allowed = state_ != State::logged_out;
      break;
    case Command::login:
    case Command::authenticate:
      allowed = state_ == State::not_authenticated;
      break;
    case Command::select:
    case Command::examine:
    case Command::list:
      allowed = state_ == State::authenticated || state_ == State::selected;
      break;
    case Command::search:
    case Command::fetch:
    case Command::uid_fetch:
    case Command::uid_store:
    case Command::uid_move:
    case Command::uid_copy:
    case Command::uid_expunge:
      allowed = state_ == State::selected;
      break;
  }
  if (!allowed) {
    constexpr std::string_view kStateNames[] = {"未登录", "已登录但未选择邮箱", "已选择邮箱", "已退出"};
    throw MailboxError(fmt::format("连接状态（{}）不允许 {} 命令", kStateNames[static_cast<int>(state_)], name));
  }
  if (broken_) throw MailboxError(fmt::format("连接已中断（{}），无法发送 {} 命令", *broken_, name));

  std::string tag = fmt::format("A{:04}", ++tag_counter_);
  std::string line = fmt::format("{} {}{}{}", tag, wire_name, arguments.empty() ? "" : " ", arguments);
  // A line break inside an argument would end the command early and start
  // another one of the argument's choosing.
  if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
    throw MailboxError(fmt::format("{} 命令的参数含有回车、换行或空字符，未发送", name));
  }
  line += "\r\n";
  if (command == Command::logout) state_ = State::logged_out;
  send(name, line);
  Waiting& waiting = waiting_.emplace_back(Waiting{command, tag, {}, {}, false, std::nullopt, false, false});
  if (command == Command::uid_fetch) waiting.number = std::string(take_word(arguments));
  return tag;
}

MailboxConnection::Reply MailboxConnection::await(const std::string& tag) {
  const auto it = std::find_if(waiting_.begin(), waiting_.end(), [&](const Waiting& w) { return w.tag == tag; });
  if (it == waiting_.end()) throw MailboxError(fmt::format("没有等待中的命令 {}", tag));
  it->abandoned = false;  // taken after all, after a Ctrl+C that gave it up
  // The reply is due from now: what went before (a message being filed
  // while this one travelled) is no silence of the server's.
  span_start_ = std::chrono::steady_clock::now();
  span_bytes_ = 0;
  try {
    while (!it->done) {
      try {
        read_response();
      } catch (const MailboxError&) {
        // A broken connection has failed every waiting command, this one too.
        if (!it->done) throw;
      }
    }
  } catch (const InterruptRequested&) {
    for (Waiting& waiting : waiting_) waiting.abandoned = true;
    throw;
  }
  Waiting finished = std::move(*it);
  waiting_.erase(it);
  if (finished.failure) {
    if (finished.unanswered) throw UnansweredCommand(finished.failure->what());
    throw *finished.failure;
  }
  return std::move(finished.reply);
}

void MailboxConnection::send(std::string_view name, const std::string& line) {
  try {
    stream_->write_all(line, reply_timeout_);
  } catch (const InterruptRequested&) {
    break_connection(fmt::format("发送 {} 命令时被中断", name));
    throw;
  } catch (const std::exception& e) {
    fail_broken(e.what());
  }
}

// Reads one response and gives it to the command it belongs to.
void MailboxConnection::read_response() {
  std::optional<ServerResponse> response = receive();
  if (!response) {
    // A server may close right after its BYE without the tagged OK.
    if (Waiting* logout = waiting_for(Command::logout); logout != nullptr && bye_) {
      logout->reply.status = kOk;
      logout->done = true;
      return;
    }
    fail_broken("服务器关闭了连接");
  }
  const std::string& first = response->texts.front();
  if (first.starts_with('+')) {
    // We send no literals: only an AUTHENTICATE asks for more.
    if (waiting_for(Command::authenticate) != nullptr) answer_continuation(first);
    return;
  }

  std::string_view rest = first;
  const std::string_view word = take_word(rest);
  if (word == "*") {
    keep_untagged(*response);
    return;
  }
  const auto it =
      std::find_if(waiting_.begin(), waiting_.end(), [&](const Waiting& w) { return !w.done && w.tag == word; });
  if (it == waiting_.end()) fail_broken(fmt::format("无法识别的服务器回复: {}", server_text(first)));
  complete(it->tag, rest, first);
}

void MailboxConnection::keep_untagged(ServerResponse& response) {
  std::string_view rest = response.texts.front();
  take_word(rest);  // "*"
  std::string_view keyword = take_word(rest);
  std::string_view number;
  if (is_number(keyword)) {
    number = keyword;
    keyword = take_word(rest);
  }
  if (equals_ignoring_ascii_case(keyword, "BYE")) {
    if (waiting_for(Command::logout) == nullptr) {
      fail_broken(fmt::format("服务器断开了连接: {}", server_text(response.texts.front())));
    }
    bye_ = true;
    return;
  }
  if (equals_ignoring_ascii_case(keyword, "CAPABILITY")) note_capabilities(rest);
  if (equals_ignoring_ascii_case(keyword, kOk) && starts_with_ignoring_ascii_case(rest, "[CAPABILITY ")) {
    note_capabilities(capability_code(rest));
  }
  if (equals_ignoring_ascii_case(keyword, kOk) && starts_with_ignoring_ascii_case(rest, "[READ-ONLY]")) {
    if (Waiting* select = waiting_for(Command::select)) select->reply.read_only = true;
    return;
  }
  if (equals_ignoring_ascii_case(keyword, kOk) && starts_with_ignoring_ascii_case(rest, "[UIDVALIDITY ")) {
    rest.remove_prefix(std::string_view("[UIDVALIDITY ").size());
    const std::optional<std::uint32_t> value = parse_number(rest.substr(0, rest.find(']')));
    for (const Command command : {Command::select, Command::examine}) {
      if (Waiting* select = waiting_for(command)) select->reply.uid_validity = value;
    }
    return;
  }
  if (equals_ignoring_ascii_case(keyword, "FETCH")) {
    // Only the message asked for, by its UID, and only its whole body: flag
    // updates and other items are the server's news, not our answer. The
    // sequence number in front may have changed with every expunge since.
    const std::optional<std::uint32_t> uid = fetch_response_uid(response);
    if (Waiting* uids = waiting_for(Command::fetch); uids != nullptr && uid) {
      if (uids->reply.uids.size() == kMaxDataResponses) {
        fail_broken(fmt::format("服务器对 FETCH 命令返回的数据响应过多（超过 {} 个）", kMaxDataResponses));
      }
      if (const std::optional<std::uint32_t> sequence = parse_number(number)) {
        uids->reply.uids.emplace_back(*sequence, *uid);
      }
    }
    Waiting* fetch = uid ? waiting_for(Command::uid_fetch, std::to_string(*uid)) : nullptr;
    if (fetch == nullptr || fetch->reply.message) return;
    for (std::size_t i = 0; i < response.literals.size(); ++i) {
      if (introduces_whole_body(response.texts[i])) {
        fetch->reply.message = std::move(response.literals[i]);
        return;
      }
    }
    return;
  }
  for (const Command command : {Command::capability, Command::search, Command::list}) {
    if (!equals_ignoring_ascii_case(keyword, kCommandNames[static_cast<int>(command)])) continue;
    Waiting* waiting = waiting_for(command);
    if (waiting == nullptr) return;
    if (waiting->reply.data.size() == kMaxDataResponses) {
      fail_broken(fmt::format("服务器对 {} 命令返回的数据响应过多（超过 {} 个）",
                              kCommandNames[static_cast<int>(command)], kMaxDataResponses));
    }
    response.texts.front() = number.empty() ? std::string(rest) : fmt::format("{} {}", number, rest);
    waiting->reply.data.push_back(std::move(response));
    return;
  }
}

void MailboxConnection::complete(const std::string& tag, std::string_view rest, const std::string& line) {
  const auto it = std::find_if(waiting_.begin(), waiting_.end(), [&](const Waiting& w) { return w.tag == tag; });
  Waiting& waiting = *it;
  const std::string_view name = kShownNames[static_cast<int>(waiting.command)];
  waiting.reply.text = std::string(rest);
  const std::string_view condition = take_word(rest);
  if (equals_ignoring_ascii_case(condition, kOk) || equals_ignoring_ascii_case(condition, kNo)) {
    waiting.reply.status = equals_ignoring_ascii_case(condition, kOk) ? kOk : kNo;
    if (starts_with_ignoring_ascii_case(rest, "[READ-ONLY]")) waiting.reply.read_only = true;
    // The OK of LOGIN or AUTHENTICATE may bring the list that holds after
    // the login.
    if (waiting.reply.status == kOk && starts_with_ignoring_ascii_case(rest, "[CAPABILITY ")) {
      note_capabilities(capability_code(rest));
    }
  } else if (equals_ignoring_ascii_case(condition, "BAD")) {
    waiting.failure = MailboxError(
        with_provider_advice(fmt::format("服务器拒绝了 {} 命令: {}", name, server_text(waiting.reply.text))));
  } else {
    fail_broken(fmt::format("无法识别的服务器回复: {}", server_text(line)));
  }
  waiting.done = true;
  if (waiting.abandoned) waiting_.erase(it);
  // The next command's reply starts its own byte budget.
  reader_.begin_reply();
}

// The first command of its kind still waiting for its reply and wanted; for
// UID FETCH, the one that asked for the message of UID `number`.
MailboxConnection::Waiting* MailboxConnection::waiting_for(Command command, std::string_view number) {
  for (Waiting& waiting : waiting_) {
    if (waiting.done || waiting.abandoned || waiting.command != command) continue;
    if (command == Command::uid_fetch && waiting.number != number) continue;
    return &waiting;
  }
  return nullptr;
}

std::optional<ServerResponse> MailboxConnection::receive() {
  try {
    return reader_.read();
  } catch (const std::exception& e) {
    fail_broken(e.what());
  }
}

std::size_t MailboxConnection::read_from_server(char* data, std::size_t size) {
  using std::chrono::milliseconds;
  const auto now = std::chrono::steady_clock::now();
  if (deadline_) {
    const auto past_deadline = [&] { return std::chrono::steady_clock::now() >= *deadline_; };
    const std::string late = fmt::format("Ctrl+C 之后的退出登录超过了 {} 秒", kLogoutAfterInterrupt.count());
    if (past_deadline()) throw std::runtime_error(late);
    try {
      return stream_->read_some(data, size, std::chrono::ceil<milliseconds>(*deadline_ - now));
    } catch (const std::runtime_error&) {
      if (past_deadline()) throw std::runtime_error(late);
      throw;
    }
  }
  if (now - span_start_ >= reply_timeout_) {
    if (span_bytes_ < kMinBytesPerSpan) {
      throw std::runtime_error(fmt::format("服务器发送数据过慢（{:g} 秒内只收到 {} 字节）",
                                           static_cast<double>(reply_timeout_.count()) / 1000, span_bytes_));
    }
    span_start_ = now;
    span_bytes_ = 0;
  }
  const std::size_t received = stream_->read_some(data, size, reply_timeout_);
  span_bytes_ += received;
  return received;
}

void MailboxConnection::break_connection(std::string reason) {
  // A server answers in the order the commands came, so what broke the
  // connection cut the reply of the oldest command still waiting: the reason
  // is that command's. The ones sent after it were never answered, and
  // whether the server carried them out is unknown: a STORE behind the next
  // message's FETCH may well have been applied.
  bool first = true;
  for (Waiting& waiting : waiting_) {
    if (waiting.done) continue;
    waiting.done = true;
    waiting.unanswered = true;
    waiting.failure = MailboxError(
        first ? reason
              : fmt::format("连接在服务器回复 {} 命令之前已中断", kShownNames[static_cast<int>(waiting.command)]));
    first = false;
  }
  std::erase_if(waiting_, [](const Waiting& w) { return w.abandoned; });
  broken_ = std::move(reason);
}

std::string MailboxConnection::server_text(std::string_view text) const {
  std::string scrubbed(text);
  for (const std::string& secret : secrets_) scrubbed = without_secret(std::move(scrubbed), secret);
  return server_text_excerpt(scrubbed);
}

void MailboxConnection::fail_broken(std::string reason) {
  break_connection(reason);
  throw MailboxError(reason);
}

}  // namespace orvane
