#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// What a pass remembers of the inbox for the next one, so that a mailbox
// shared with people costs no fetch of their mail on every pass: the
// messages already judged to match no rule, how many passes in a row each
// failing message has failed, and the moves decided after filing that are
// still to be done. Messages are named by UID under one UIDVALIDITY; nothing
// of their content is kept. The file lives in the working folder beside
// orvane.log. Deleting it is always safe: the next pass judges the unseen
// messages again, which costs one slower pass.
namespace orvane {

inline constexpr std::string_view kMailboxMemoryFile = "orvane_mailbox_memory.json";

// The most UIDs the file keeps in each of its lists. The lists only hold
// messages the server still lists as unseen (or moves still to be done), so
// a mailbox reaches this only with more than this many unread messages of
// other people; the newest are kept, and the rest are judged again each
// pass, which costs time and nothing else. At about 8 bytes a UID the file
// stays under a megabyte, written in a moment on every pass that changes it.
inline constexpr std::size_t kMailboxMemoryMaxEntries = 100000;

// The largest file read: well above what the bound above can produce. A
// larger file is no memory this program wrote.
inline constexpr std::uintmax_t kMailboxMemoryMaxBytes = std::uintmax_t{8} << 20;

// What the memory belongs to. Another mailbox, another UIDVALIDITY or
// another fingerprint of the rules makes the stored memory worthless.
struct MemoryOwner {
  // The account, server and folder, as a person reads them.
  std::string mailbox;
  // Of the filter rules and the content mapping (Settings::rules_fingerprint).
  std::string rules;
  std::uint32_t uidvalidity = 0;
};

class MailboxMemory {
 public:
  // An empty memory for `owner`, to be written at `path`.
  MailboxMemory(std::filesystem::path path, MemoryOwner owner);

  // The memory stored at `path` when it belongs to `owner`. Never fails: no
  // file is a fresh memory; a damaged file, or one of another mailbox,
  // UIDVALIDITY or set of rules, is one log line and a fresh memory, so
  // that the messages it named are judged again.
  static MailboxMemory load(const std::filesystem::path& path, const MemoryOwner& owner);

  bool judged_unmatched(std::uint32_t uid) const { return unmatched_.contains(uid); }
  void remember_unmatched(std::uint32_t uid);

  // Passes in a row whose handling of `uid` failed, this one included once
  // noted.
  unsigned failures(std::uint32_t uid) const;
  // Counts one more failed pass for `uid` and returns the count.
  unsigned note_failure(std::uint32_t uid);

  // The folder a filed message is still to be moved to.
  std::optional<std::string> pending_move(std::uint32_t uid) const;
  void note_pending_move(std::uint32_t uid, std::string folder);
  const std::map<std::uint32_t, std::string>& pending_moves() const { return pending_; }

  // The message was handled (or is gone): nothing about it is kept.
  void forget(std::uint32_t uid);

  // Keeps only what concerns the messages in `unseen`, the UIDs the server
  // lists as unseen now. A pending move is kept either way: a filed message
  // may have been marked seen before its move was cut short.
  void prune(const std::vector<std::uint32_t>& unseen);

  // Whether anything changed since it was loaded or last saved.
  bool changed() const { return changed_; }

  // Writes the memory if it changed: a temporary file given the name at
  // once, so the file is never half-written. `durable` waits for the disk
  // (a pending move must survive a crash of the machine). Never fails: a
  // failure is one log line, and the memory stays changed for a later save.
  void save(bool durable = false);

  // The file's text; what load() reads back.
  std::string text() const;

 private:
  std::filesystem::path path_;
  MemoryOwner owner_;
  std::set<std::uint32_t> unmatched_;
  std::map<std::uint32_t, unsigned> failures_;
  std::map<std::uint32_t, std::string> pending_;
  bool changed_ = false;
};

// "1:3,7,9:10" for 1, 2, 3, 7, 9, 10 (an IMAP sequence set): short for
// the runs of UIDs a mailbox has.
std::string uid_set_text(const std::set<std::uint32_t>& uids);
// Reads uid_set_text's form; throws std::runtime_error on anything else.
std::set<std::uint32_t> read_uid_set(std::string_view text);

}  // namespace orvane
