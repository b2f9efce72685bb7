/*
 * Decides, around the sweep's fetching and filing, which mail to skip, flag, move or leave alone,
 * and carries that from pass to pass in a MailboxMemory. messages_to_handle() has to come first,
 * because it alone loads memory_; without a memory, filed mail can still be flagged and moved, but
 * nothing is remembered or counted. For a filed message the sweep then calls after_filing(),
 * handled() and finish_filing() in that order, so a move is recorded before it is tried and
 * forgotten only after move() returns true.
 */
#include "mailbox/sweep_policy.h"

#include <fmt/format.h>

#include "log/run_log.h"
#include "mailbox/mailbox_connection.h"
#include "platform/console.h"
#include "platform/path.h"

namespace orvane {
namespace {

// An absent or refused filter list counts as flagging nothing; get() is reached only past both
// checks.
bool some_rule_flags(const Settings& settings) {
  const Checked<std::vector<FilterRule>>& rules = settings.email_filters();
  if (!rules.present() || rules.refusal() != nullptr) return false;
  for (const FilterRule& rule : rules.get()) {
    if (rule.keys.present(kRuleFlagKey) && rule.keys.flag(kRuleFlagKey)) return true;
  }
  return false;
}

std::string mailbox_name(const Settings& settings) {
  const MailboxAccount account = settings.mailbox_account();
  // Not the port: the same account on the same server is the same mailbox
  // over any port.
  return fmt::format("{} {} INBOX", account.email, account.server);
}

}  // namespace

SweepPolicy::SweepPolicy(MailboxConnection& connection, const Settings& settings, SweepTally& tally)
    : connection_(connection), settings_(settings), tally_(tally), policy_(settings.mailbox_policy()) {
  // A flag set in a single rule has to count here too, since after_filing() returns nothing while
  // active_ is false.
  active_ = policy_.uses_memory() || policy_.after_filing.flag || some_rule_flags(settings);
}

// Returned indexes keep the listed order. With uids {7, none, 9} and 7 judged unmatched earlier,
// the result is {1, 2} and one message is reported as skipped.
std::vector<std::size_t> SweepPolicy::messages_to_handle(const std::vector<std::optional<std::uint32_t>>& uids) {
  std::vector<std::size_t> chosen;
  for (std::size_t i = 0; i < uids.size(); ++i) chosen.push_back(i);
  if (!policy_.uses_memory()) return chosen;
  const std::optional<std::uint32_t> uidvalidity = connection_.uid_validity();
  if (!uidvalidity) {
    // Without it a UID may name another message next time: nothing is
    // remembered, and mail left alone is judged again on every pass.
    log_message("服务器没有报告收件箱的 UIDVALIDITY，本次不使用已判断邮件的记录");
    return chosen;
  }
  memory_ = MailboxMemory::load(path_from_utf8(kMailboxMemoryFile),
                                {mailbox_name(settings_), settings_.rules_fingerprint(), *uidvalidity});
  std::vector<std::uint32_t> unseen;
  for (const std::optional<std::uint32_t>& uid : uids) {
    if (uid) unseen.push_back(*uid);
  }
  memory_->prune(unseen);

  // Moves owed by an earlier pass that filed the message and was cut short:
  // done before anything else, and the message is not filed again.
  const std::map<std::uint32_t, std::string> owed = memory_->pending_moves();
  // `owed` is a copy, so forget() can change the memory during the loop, and the filter below
  // still knows each of these UIDs, whether its move succeeded or not.
  for (const auto& [uid, folder] : owed) {
    throw_if_interrupted();
    log_message(fmt::format("邮件 UID {} 的附件已在之前的运行中保存，现在移到文件夹 {}", uid, folder));
    if (move(fmt::format("UID {}", uid), uid, folder)) memory_->forget(uid);
  }
  save();

  std::size_t skipped = 0;
  chosen.clear();
  for (std::size_t i = 0; i < uids.size(); ++i) {
    // A message without a UID cannot be looked up in the memory, so it stays in the list.
    if (uids[i] && (memory_->judged_unmatched(*uids[i]) || owed.contains(*uids[i]))) {
      ++skipped;
    } else {
      chosen.push_back(i);
    }
  }
  if (skipped > 0) {
    log_message(fmt::format("其中 {} 封之前已判断为不符合过滤条件或已保存附件，本次不再获取", skipped));
  }
  return chosen;
}

// On true the caller stops before the seen mark, so the message stays unseen on the server and
// only the remembered UID keeps later passes from fetching it again.
bool SweepPolicy::leave_unmatched(const std::string& number, std::optional<std::uint32_t> uid) {
  if (policy_.unmatched_mail != UnmatchedMail::leave) return false;
  log_message(fmt::format("邮件 {} 不符合过滤条件，保持原样（不标记为已读），以后不再获取", number));
  if (memory_ && uid) {
    memory_->remember_unmatched(*uid);
    save();
  }
  return true;
}

AfterFiling SweepPolicy::after_filing(const HandledMessage& handled, std::optional<std::uint32_t> uid) {
  if (!active_ || !handled.matched || !handled.rule_index || !uid) return {};
  // A message whose files are not all on disk is not filed: it stays where
  // the next pass looks for it.
  if (unsaved_count(handled.attachments.files) > 0) return {};
  const std::vector<FilterRule>& rules = settings_.email_filters().get();
  if (*handled.rule_index >= rules.size()) return {};
  AfterFiling after = orvane::after_filing(rules[*handled.rule_index], policy_.after_filing);
  // Without a memory the move is still returned and tried once, but no later pass will know that
  // it is owed.
  if (after.move_to && memory_) {
    memory_->note_pending_move(*uid, *after.move_to);
    save(/*durable=*/true);
  }
  return after;
}

void SweepPolicy::finish_filing(const std::string& number, std::optional<std::uint32_t> uid, const AfterFiling& after) {
  if (!uid || !after.any()) return;
  if (after.flag) {
    // Checked outside the try block, so that what it throws is not logged as a failed flag; a
    // recorded move then stays owed.
    throw_if_interrupted();
    try {
      const CommandResult stored = connection_.store({*uid}, "+FLAGS", "\\Flagged");
      if (stored.status == "OK") {
        log_message(fmt::format("邮件 {} 已加星标", number));
      } else {
        log_failure(fmt::format("给邮件 {} 加星标失败: {}", number, stored.text));
      }
    } catch (const std::exception& e) {
      log_failure(fmt::format("给邮件 {} 加星标失败: {}", number, e.what()));
    }
  }
  // move() is evaluated before memory_, so the move is tried even when there is no memory to
  // update.
  if (after.move_to && move(number, *uid, *after.move_to) && memory_) {
    memory_->forget(*uid);
    save();
  }
}

void SweepPolicy::handled(std::optional<std::uint32_t> uid) {
  if (!memory_ || !uid || memory_->failures(*uid) == 0) return;
  // The count is of failures in a row.
  const std::optional<std::string> owed = memory_->pending_move(*uid);
  // forget() drops the whole record of the UID, including the move that after_filing() has just
  // noted, so that move is read first and put back.
  memory_->forget(*uid);
  if (owed) memory_->note_pending_move(*uid, *owed);
  save();
}

void SweepPolicy::failed(const std::string& number, std::optional<std::uint32_t> uid) {
  if (!memory_ || !uid || !policy_.failed_folder) return;
  const unsigned count = memory_->note_failure(*uid);
  save();
  const std::string& folder = *policy_.failed_folder;
  // With failed_after at 3, the first two failures are only logged and the third moves the
  // message. If that move fails the count is kept, so a fourth failure tries again.
  if (count < policy_.failed_after) {
    log_message(fmt::format("邮件 {} 已连续 {} 次处理失败（连续 {} 次后移到文件夹 {}）", number, count,
                            policy_.failed_after, folder));
    return;
  }
  log_failure(fmt::format("邮件 {} 已连续 {} 次处理失败，移到文件夹 {}，不再自动处理", number, count, folder));
  if (move(number, *uid, folder)) {
    ++tally_.set_aside;
    tally_.failed_folder = folder;
    tally_.failed_after = policy_.failed_after;
    memory_->forget(*uid);
    save();
  }
}

// True tells the caller to drop the UID from the memory, so it is also returned when a copy was
// made but the original stayed behind; false keeps the record for a retry.
bool SweepPolicy::move(const std::string& who, std::uint32_t uid, const std::string& folder) {
  const MoveResult result = connection_.move_message(uid, folder);
  switch (result.outcome) {
    case MoveOutcome::moved:
      log_message(fmt::format("邮件 {} 已移到文件夹 {}", who, folder));
      return true;
    case MoveOutcome::copied_and_marked_deleted:
      log_message(fmt::format("邮件 {} 已移到文件夹 {}", who, folder));
      // The explanation is given once per SweepPolicy, which the sweep creates anew for each pass.
      if (!told_no_uidplus_) {
        told_no_uidplus_ = true;
        // A plain EXPUNGE would also remove what people marked deleted.
        log_message(
            "服务器不支持 UIDPLUS：移走的邮件已复制到目标文件夹，收件箱中的原件只标记为已删除 (\\Deleted)，"
            "没有清除，由邮件客户端或服务器清理");
      }
      return true;
    case MoveOutcome::folder_missing:
    case MoveOutcome::folder_refused:
      log_failure(fmt::format("邮件 {} 留在收件箱: {}，下次运行时重试", who, result.text));
      return false;
    case MoveOutcome::copied_only:
      // Copying again would leave two copies in the folder.
      log_failure(fmt::format("邮件 {} 已复制到文件夹 {}，但收件箱中的原件未能标记为已删除 ({}: {})，原件留在收件箱",
                              who, folder, result.command, result.text));
      return true;
    case MoveOutcome::copied_not_expunged:
      log_failure(fmt::format("邮件 {} 已复制到文件夹 {}，原件已标记为已删除，但未能清除 ({}: {})", who, folder,
                              result.command, result.text));
      return true;
    case MoveOutcome::not_moved:
      break;
  }
  log_failure(fmt::format("邮件 {} 未能移到文件夹 {} ({}: {})，下次运行时重试", who, folder,
                          result.command.empty() ? std::string("LIST") : result.command, result.text));
  return false;
}

void SweepPolicy::save(bool durable) {
  if (memory_) memory_->save(durable);
}

}  // namespace orvane
