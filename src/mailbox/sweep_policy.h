#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/mailbox_policy.h"
#include "config/settings.h"
#include "handling/handle_message.h"
#include "mailbox/mailbox_memory.h"
#include "mailbox/sweep_tally.h"

namespace orvane {

class MailboxConnection;

// What the sweep does for a mailbox it shares with people, beyond fetching,
// filing and the seen mark: skipping mail it left alone before, leaving
// unmatched mail as it is, flagging and moving what it filed, and setting
// aside mail that keeps failing, with the memory of the mailbox that makes
// these last from pass to pass. With none of unmatched_mail, move_to,
// flag, failed_folder set (in the top level or a rule) every step does
// nothing, logs nothing and touches no file: a pass is what it always was.
//
// The memory is written after each message that changes it, without
// waiting for the disk, except before a move after filing, which is on the
// disk before the seen mark and the move are sent: a hard kill then loses
// at most the memory of mail left alone (judged again next pass), never
// the record that a filed message still has to be moved, so it is never
// filed twice.
class SweepPolicy {
 public:
  // Reads the policy from `settings` (already checked at start).
  SweepPolicy(MailboxConnection& connection, const Settings& settings, SweepTally& tally);

  bool active() const { return active_; }

  // After the unseen messages' UIDs are known (`uids[i]` of the i-th listed
  // message, nullopt when it is gone): loads the memory, forgets what is no
  // longer unseen, does the moves still owed from an earlier pass, and
  // returns which listed messages to fetch and handle (indexes into
  // `uids`). Messages judged before or filed before are skipped before any
  // fetch, with one line saying how many.
  std::vector<std::size_t> messages_to_handle(const std::vector<std::optional<std::uint32_t>>& uids);

  // For a message that matched no rule: true when it is to be left as it is
  // (logged and remembered in place of the seen mark); false when it is to
  // be marked as today.
  bool leave_unmatched(const std::string& number, std::optional<std::uint32_t> uid);

  // What follows the filing of `handled`: none unless it matched and every
  // attachment is on disk. A move is recorded in the memory (on disk) here,
  // before the caller sends the seen mark.
  AfterFiling after_filing(const HandledMessage& handled, std::optional<std::uint32_t> uid);

  // Flags and/or moves a filed message, after its seen mark. Each failure is
  // one line; a move that did not happen stays owed to the next pass.
  void finish_filing(const std::string& number, std::optional<std::uint32_t> uid, const AfterFiling& after);

  // The message was handled: no failure counts toward failed_folder.
  void handled(std::optional<std::uint32_t> uid);

  // The handling of the message failed this pass. Counts it; on the
  // failed_after-th pass in a row moves it to failed_folder.
  void failed(const std::string& number, std::optional<std::uint32_t> uid);

 private:
  // True when the message left the inbox (or will, once purged).
  bool move(const std::string& who, std::uint32_t uid, const std::string& folder);
  void save(bool durable = false);

  MailboxConnection& connection_;
  const Settings& settings_;
  SweepTally& tally_;
  MailboxPolicy policy_;
  bool active_ = false;
  std::optional<MailboxMemory> memory_;
  bool told_no_uidplus_ = false;
};

}  // namespace orvane
