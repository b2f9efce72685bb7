/*
 * Keeps what one mailbox pass learned by UID and carries it to the next through a small JSON file.
 * The load step parses the whole file into locals, then compares its mailbox, UIDVALIDITY and
 * rules with the current owner, and only then takes over what still applies. The mutators edit
 * three UID-keyed containers and raise a shared changed flag, which decides whether a save writes
 * anything. Saving serialises trimmed copies, so the lists in memory may be longer than those on
 * disk. UID sets travel as compact range text, written and parsed by the two free functions here.
 */
#include "mailbox/mailbox_memory.h"

#include <charconv>
#include <stdexcept>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "log/run_log.h"
#include "platform/file_system.h"
#include "platform/file_write.h"
#include "platform/path.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// These keys are shared by text() and load(). Renaming one makes load() reject existing files for
// a missing field; only the note is written without being read back.
constexpr std::string_view kNoteField = "note";
constexpr std::string_view kMailboxField = "mailbox";
constexpr std::string_view kUidValidityField = "uidvalidity";
constexpr std::string_view kRulesField = "rules";
constexpr std::string_view kUnmatchedField = "unmatched";
constexpr std::string_view kFailuresField = "failures";
constexpr std::string_view kMovesField = "moves";

// Read by whoever opens the file to see what it is.
constexpr std::string_view kNote =
    "orvane 记住的已判断邮件（按 UID，不含邮件内容）。删除这个文件是安全的：下次运行会重新检查收件箱中的全部未读邮件";

// Accepts decimal digits alone: from_chars takes no sign or leading space, reports a value beyond
// 32 bits as an error, and stops early at trailing characters, so "12x" fails on stop != end. Zero
// is refused as well.
std::uint32_t read_uid(std::string_view text) {
  std::uint32_t uid = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, uid);
  if (text.empty() || error != std::errc() || stop != end || uid == 0) {
    throw std::runtime_error(fmt::format("\"{}\" 不是 UID", text));
  }
  return uid;
}

// Returns a reference into the parsed document, so the result is valid only while that document
// lives. A missing key throws, which load() turns into a fresh memory.
const Json& field(const Json& object, std::string_view name) {
  const auto found = object.find(name);
  if (found == object.end()) throw std::runtime_error(fmt::format("缺少 \"{}\"", name));
  return *found;
}

const std::string& text_field(const Json& object, std::string_view name) {
  const Json& value = field(object, name);
  if (!value.is_string()) throw std::runtime_error(fmt::format("\"{}\" 应为文本", name));
  return value.get_ref<const std::string&>();
}

const Json& object_field(const Json& object, std::string_view name) {
  const Json& value = field(object, name);
  if (!value.is_object()) throw std::runtime_error(fmt::format("\"{}\" 应为对象", name));
  return value;
}

// Keeps the newest `kMailboxMemoryMaxEntries` of a list keyed by UID.
template <typename Container>
void bound(Container& entries) {
  while (entries.size() > kMailboxMemoryMaxEntries) entries.erase(entries.begin());
}

std::string file_name(const fs::path& path) { return path_to_utf8(path.filename()); }

}  // namespace

std::string uid_set_text(const std::set<std::uint32_t>& uids) {
  std::string text;
  for (auto it = uids.begin(); it != uids.end();) {
    const std::uint32_t first = *it;
    std::uint32_t last = first;
    // Extends the run while the next UID is exactly one higher. For {4, 5, 6, 12} the first run
    // ends with last = 6 and gives "4:6"; the iterator already stands on 12, which becomes a run
    // of its own, giving "4:6,12".
    for (++it; it != uids.end() && *it == last + 1; ++it) last = *it;
    if (!text.empty()) text += ',';
    text += first == last ? fmt::format("{}", first) : fmt::format("{}:{}", first, last);
  }
  return text;
}

std::set<std::uint32_t> read_uid_set(std::string_view text) {
  std::set<std::uint32_t> uids;
  // Empty text is the empty set and needs its own exit, because the loop would pass an empty item
  // to read_uid(), which throws. That same throw rejects "1," and "1,,2".
  if (text.empty()) return uids;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(',', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view item = text.substr(start, end - start);
    const std::size_t colon = item.find(':');
    const std::uint32_t first = read_uid(item.substr(0, colon));
    const std::uint32_t last = colon == std::string_view::npos ? first : read_uid(item.substr(colon + 1));
    if (last < first) throw std::runtime_error(fmt::format("\"{}\" 不是 UID 范围", item));
    // A range of this file never spans more than the file may hold.
    if (last - first >= kMailboxMemoryMaxEntries || uids.size() + (last - first) >= kMailboxMemoryMaxEntries) {
      // The difference is one less than the UIDs in the range: into an empty set 1:100000 passes
      // (99999) and 1:100001 does not. Checking before inserting keeps a short text such as
      // "1:4294967295" from filling memory.
      throw std::runtime_error("UID 太多");
    }
    // Stops by equality after inserting, since a uid <= last condition would never turn false when
    // last is the largest 32-bit value.
    for (std::uint32_t uid = first;; ++uid) {
      uids.insert(uid);
      if (uid == last) break;
    }
    start = end + 1;
  }
  return uids;
}

MailboxMemory::MailboxMemory(fs::path path, MemoryOwner owner) : path_(std::move(path)), owner_(std::move(owner)) {}

MailboxMemory MailboxMemory::load(const fs::path& path, const MemoryOwner& owner) {
  MailboxMemory memory(path, owner);
  Json stored;
  try {
    const std::optional<std::string> text = read_regular_file(path, kMailboxMemoryMaxBytes);
    // No file leaves the memory empty and unchanged, so a save writes nothing until something is
    // noted.
    if (!text) return memory;
    stored = Json::parse(*text);
    if (!stored.is_object()) throw std::runtime_error("不是 JSON 对象");
    const std::string& mailbox = text_field(stored, kMailboxField);
    const Json& uidvalidity = field(stored, kUidValidityField);
    // Compared at 64 bits before narrowing; otherwise 4294967296 would wrap to 0.
    if (!uidvalidity.is_number_unsigned() || uidvalidity.get<std::uint64_t>() > UINT32_MAX) {
      throw std::runtime_error("\"uidvalidity\" 应为正整数");
    }
    const std::string& rules = text_field(stored, kRulesField);
    std::set<std::uint32_t> unmatched = read_uid_set(text_field(stored, kUnmatchedField));
    std::map<std::uint32_t, unsigned> failures;
    for (const auto& [uid, count] : object_field(stored, kFailuresField).items()) {
      if (!count.is_number_unsigned() || count.get<std::uint64_t>() == 0 || count.get<std::uint64_t>() > 1000000) {
        throw std::runtime_error("\"failures\" 的次数应为正整数");
      }
      failures[read_uid(uid)] = count.get<unsigned>();
    }
    std::map<std::uint32_t, std::string> moves;
    for (const auto& [uid, folder] : object_field(stored, kMovesField).items()) {
      if (!folder.is_string() || folder.get_ref<const std::string&>().empty()) {
        throw std::runtime_error("\"moves\" 的文件夹应为非空文本");
      }
      moves[read_uid(uid)] = folder.get<std::string>();
    }
    if (failures.size() > kMailboxMemoryMaxEntries || moves.size() > kMailboxMemoryMaxEntries) {
      throw std::runtime_error("UID 太多");
    }

    if (mailbox != owner.mailbox) {
      log_message(fmt::format("已判断邮件的记录 {} 属于另一个邮箱（{}），重新开始记录", file_name(path), mailbox));
      // Marked as changed so that the next save replaces the other owner's file even if this pass
      // notes nothing.
      memory.changed_ = true;
      return memory;
    }
    if (uidvalidity.get<std::uint32_t>() != owner.uidvalidity) {
      log_message(fmt::format("收件箱的 UIDVALIDITY 已变化（{} → {}），已判断邮件的记录作废，这些邮件会重新检查",
                              uidvalidity.get<std::uint32_t>(), owner.uidvalidity));
      memory.changed_ = true;
      return memory;
    }
    // A move decided after filing is owed whatever the rules say now.
    memory.pending_ = std::move(moves);
    // Checked last, after the moves are taken over: changed rules void the verdicts and failure
    // counts only, while another mailbox or UIDVALIDITY also drops the moves, as its UIDs name
    // other messages.
    if (rules != owner.rules) {
      log_message("过滤规则或 content_mapping 已更改，已判断邮件的记录作废，这些邮件会重新检查");
      memory.changed_ = true;
      return memory;
    }
    memory.unmatched_ = std::move(unmatched);
    memory.failures_ = std::move(failures);
  } catch (const std::exception& e) {
    log_failure(fmt::format("已判断邮件的记录 {} 无法读取（{}），重新开始记录，这次会重新检查全部未读邮件",
                            file_name(path), e.what()));
    // Starts again from an empty memory, and the changed flag lets the next save overwrite the
    // unreadable file.
    memory = MailboxMemory(path, owner);
    memory.changed_ = true;
  }
  return memory;
}

void MailboxMemory::remember_unmatched(std::uint32_t uid) {
  // The insert must stand left of ||, or an already raised flag would short-circuit it and the UID
  // would not be stored.
  changed_ = unmatched_.insert(uid).second || changed_;
  if (failures_.erase(uid) > 0) changed_ = true;
}

unsigned MailboxMemory::failures(std::uint32_t uid) const {
  const auto found = failures_.find(uid);
  return found == failures_.end() ? 0 : found->second;
}

unsigned MailboxMemory::note_failure(std::uint32_t uid) {
  changed_ = true;
  // A UID is either unmatched or failing; remember_unmatched() does the reverse.
  unmatched_.erase(uid);
  // A UID not yet in the map starts at 0, so its first failure returns 1.
  return ++failures_[uid];
}

std::optional<std::string> MailboxMemory::pending_move(std::uint32_t uid) const {
  const auto found = pending_.find(uid);
  if (found == pending_.end()) return std::nullopt;
  return found->second;
}

void MailboxMemory::note_pending_move(std::uint32_t uid, std::string folder) {
  pending_[uid] = std::move(folder);
  changed_ = true;
}

void MailboxMemory::forget(std::uint32_t uid) {
  // Added with + rather than joined with ||, so that all three erasures run.
  const std::size_t erased = unmatched_.erase(uid) + failures_.erase(uid) + pending_.erase(uid);
  if (erased > 0) changed_ = true;
}

void MailboxMemory::prune(const std::vector<std::uint32_t>& unseen) {
  // An empty list of unseen messages clears both containers.
  const std::set<std::uint32_t> listed(unseen.begin(), unseen.end());
  for (auto it = unmatched_.begin(); it != unmatched_.end();) {
    if (listed.contains(*it)) {
      ++it;
    } else {
      it = unmatched_.erase(it);
      changed_ = true;
    }
  }
  for (auto it = failures_.begin(); it != failures_.end();) {
    if (listed.contains(it->first)) {
      ++it;
    } else {
      it = failures_.erase(it);
      changed_ = true;
    }
  }
}

std::string MailboxMemory::text() const {
  // Trims copies, dropping the lowest UIDs first; the live containers keep every entry for the
  // rest of the pass.
  std::set<std::uint32_t> unmatched = unmatched_;
  std::map<std::uint32_t, unsigned> failures = failures_;
  std::map<std::uint32_t, std::string> pending = pending_;
  bound(unmatched);
  bound(failures);
  bound(pending);
  Json object = Json::object();
  object[kNoteField] = kNote;
  object[kMailboxField] = owner_.mailbox;
  object[kUidValidityField] = owner_.uidvalidity;
  object[kRulesField] = owner_.rules;
  object[kUnmatchedField] = uid_set_text(unmatched);
  // Fill the counts before adding the next member: ordered_json keeps members in a vector, so
  // adding one may move them and invalidate this reference.
  Json& failure_counts = object[kFailuresField] = Json::object();
  for (const auto& [uid, count] : failures) failure_counts[std::to_string(uid)] = count;
  Json& moves = object[kMovesField] = Json::object();
  for (const auto& [uid, folder] : pending) moves[std::to_string(uid)] = folder;
  // Replaced rather than refused: a folder name is the person's own text
  // and was valid UTF-8 when read from the configuration.
  return object.dump(1, ' ', false, Json::error_handler_t::replace) + "\n";
}

void MailboxMemory::save(bool durable) {
  if (!changed_) return;
  try {
    // The program's own file, replaced whole: a reader finds the old memory
    // or the new one, never a mixture.
    write_file_atomically(path_, text(), durable ? Flush::to_disk : Flush::by_system, Publish::replacing);
    // Reached only when the write did not throw.
    changed_ = false;
  } catch (const std::exception& e) {
    log_failure(fmt::format("无法保存已判断邮件的记录 {}: {}", file_name(path_), e.what()));
  }
}

}  // namespace orvane
