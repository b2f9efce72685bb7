#include "mailbox/unseen_sweep.h"

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "config/settings.h"
#include "handling/handle_message.h"
#include "log/run_log.h"
#include "mailbox/mailbox_connection.h"
#include "mailbox/mailbox_error.h"
#include "mailbox/provider_advice.h"
#include "mailbox/sweep_policy.h"
#include "platform/console.h"
#include "platform/path.h"

namespace orvane {
namespace {

// A message the search listed: its sequence number, which the log shows, and
// its UID, by which it is fetched and marked, so that a message leaving the
// inbox during the pass cannot shift the ones still to come. No UID: the
// server did not report one, the message is gone.
struct ListedMessage {
  std::string number;
  std::optional<std::uint32_t> uid;
};

// The UIDs of the listed messages, in one round trip.
std::vector<ListedMessage> with_uids(MailboxConnection& connection, const std::vector<std::string>& numbers) {
  const UidsResult found = connection.message_uids(numbers);
  if (found.status != "OK") throw MailboxError(fmt::format("无法取得新邮件的 UID (FETCH): {}", found.text));
  std::vector<ListedMessage> messages;
  for (std::size_t i = 0; i < numbers.size(); ++i) messages.push_back({numbers[i], found.uids[i]});
  return messages;
}

// The numbers of the unseen messages in the server's order; nullopt when the
// search was refused.
std::optional<std::vector<std::string>> unseen_message_numbers(MailboxConnection& connection) {
  // A refused SELECT leaves nothing to search; the server's reason, which
  // some providers word as advice to the user, is what the log must show.
  const CommandResult selected = connection.select("inbox");
  if (selected.status != "OK") {
    throw MailboxError(with_provider_advice(fmt::format("无法打开收件箱 (SELECT): {}", selected.text)));
  }
  const SearchResult found = connection.search("UNSEEN");
  if (found.status != "OK") return std::nullopt;
  if (!found.data || found.data->empty()) throw MailboxError("SEARCH 已完成，但服务器没有返回 SEARCH 数据");
  std::vector<std::string> numbers;
  std::istringstream words(found.data->front());
  for (std::string number; words >> number;) numbers.push_back(number);
  return numbers;
}

// The read-marking policy: a message that matched no rule is always marked,
// so it is not looked at again; a matched one only when mark_as_read says so
// and every attachment it carried is on disk; otherwise the next run would
// never see the attachment that failed.
bool decide_marking(const HandledMessage& handled, const Settings& settings) {
  if (!handled.matched) {
    log_message("不符合过滤条件的邮件标记为已读，避免重复处理");
    return true;
  }
  if (settings.mark_as_read()) {
    if (const std::size_t unsaved = unsaved_count(handled.attachments.files); unsaved > 0) {
      log_message(fmt::format("有 {} 个附件未能保存，邮件不标记为已读，下次运行时重试", unsaved));
      return false;
    }
    log_message("符合过滤条件的邮件将标记为已读");
    return true;
  }
  log_message("【调试模式】符合过滤条件的邮件不标记为已读，方便后续调试修改");
  return false;
}

// True once the server has set the flag.
bool mark_as_seen(MailboxConnection& connection, const ListedMessage& listed) {
  const std::string& number = listed.number;
  // A reply already received costs no wait in which Ctrl+C would be seen.
  throw_if_interrupted();
  try {
    const CommandResult stored = connection.store({*listed.uid}, "+FLAGS", "\\Seen");
    // A refused STORE set no flag: report it like a failed one.
    if (stored.status != "OK") {
      log_failure(fmt::format("标记邮件已读失败: {}", stored.text));
      return false;
    }
    log_message(fmt::format("邮件 {} 已标记为已读", number));
    return true;
  } catch (const UnansweredCommand& e) {
    log_failure(fmt::format("无法确定邮件 {} 是否已标记为已读: {}", number, e.what()));
  } catch (const std::exception& e) {
    log_failure(fmt::format("标记邮件已读失败: {}", e.what()));
  }
  return false;
}

// A message whose files went to a local fallback folder: the share or folder
// it was meant for needs a look.
void tally_filing(const HandledMessage& handled, SweepTally& tally) {
  if (handled.matched) ++tally.matched;
  const std::optional<DirectoryPlan>& plan = handled.attachments.directory;
  if (!plan) return;
  if (plan->kind != DirectoryPlan::Kind::backup && plan->kind != DirectoryPlan::Kind::emergency) {
    tally.filed += saved_paths(handled.attachments.files).size();
    return;
  }
  std::string folder;
  try {
    folder = path_to_utf8(std::filesystem::absolute(plan->directory.file_system_path()));
  } catch (const std::exception&) {
    folder = plan->directory.text();
  }
  tally.add_fallback(plan->kind == DirectoryPlan::Kind::emergency, handled.attachments.target.value_or(""), folder,
                     saved_paths(handled.attachments.files).size());
}

// The message of an answered FETCH; nullopt, with the reason logged unless
// the message is simply gone, when there is nothing to handle.
std::optional<std::string> take_fetched(MailboxConnection& connection, const ListedMessage& listed,
                                        const FetchTicket& ticket, SweepTally& tally, SweepPolicy& policy) {
  const std::string& number = listed.number;
  try {
    FetchResult fetched = connection.take_message(ticket);
    if (fetched.status != "OK") {
      log_failure(fmt::format("获取邮件失败: {}", number));
      ++tally.left_unseen_after_failure;
      // The server refused this message, the connection still works: it
      // may refuse it on every pass.
      policy.failed(number, listed.uid);
      ++tally.left_unseen;
      return std::nullopt;
    }
    return std::move(fetched.message);  // none when expunged meanwhile: nothing to handle or mark
  } catch (const std::exception& e) {
    log_failure(fmt::format("处理邮件 {} 时出错: {}", number, e.what()));
    ++tally.left_unseen_after_failure;
    ++tally.left_unseen;
    return std::nullopt;
  }
}

void handle_unseen_message(MailboxConnection& connection, const Settings& settings, const ListedMessage& listed,
                           std::string message, SweepTally& tally, SweepPolicy& policy) {
  const std::string& number = listed.number;
  bool mark = false;
  bool unsaved = false;
  AfterFiling after;
  try {
    const HandledMessage handled = handle_message(std::move(message), settings);
    tally_filing(handled, tally);
    if (!handled.matched && policy.leave_unmatched(number, listed.uid)) return;
    // Also without mark_as_read: an attachment that is not on disk needs a
    // look whether or not the policy would have marked the message.
    unsaved = handled.matched && unsaved_count(handled.attachments.files) > 0;
    // Recorded before the seen mark: a pass cut short after it still owes
    // the move, and the next one does it without filing again.
    after = policy.after_filing(handled, listed.uid);
    mark = decide_marking(handled, settings);
  } catch (const std::exception& e) {
    log_failure(fmt::format("处理邮件 {} 时出错: {}", number, e.what()));
    ++tally.left_unseen_after_failure;
    ++tally.left_unseen;
    policy.failed(number, listed.uid);
    return;
  }
  bool failed = unsaved;
  bool seen = false;
  if (mark) {
    seen = mark_as_seen(connection, listed);
    if (!seen) failed = true;
  } else {
    log_message(fmt::format("邮件 {} 保持未读状态", number));
  }
  if (failed) ++tally.left_unseen_after_failure;
  if (!seen) ++tally.left_unseen;
  // A refused seen mark is the server's doing, not the message's: it counts
  // toward failed_folder only when the files were not all saved.
  if (unsaved) {
    policy.failed(number, listed.uid);
  } else {
    policy.handled(listed.uid);
    policy.finish_filing(number, listed.uid, after);
  }
}

}  // namespace

bool check_new_emails(MailboxConnection& connection, const Settings& settings, SweepTally* tally) {
  SweepTally untold;
  SweepTally& counts = tally ? *tally : untold;
  std::optional<std::vector<std::string>> numbers;
  try {
    numbers = unseen_message_numbers(connection);
  } catch (const std::exception& e) {
    log_failure(fmt::format("检查邮件时出错: {}", e.what()));
    return false;
  }
  if (!numbers) {
    log_failure("搜索邮件失败");
    return false;
  }
  counts.listed = numbers->size();
  SweepPolicy policy(connection, settings, counts);
  if (numbers->empty()) {
    // Moves owed by an earlier pass are done even when nothing is unseen.
    if (policy.active()) policy.messages_to_handle({});
    return true;
  }

  log_message(fmt::format("发现 {} 封新邮件", numbers->size()));
  std::vector<ListedMessage> messages;
  try {
    messages = with_uids(connection, *numbers);
  } catch (const std::exception& e) {
    log_failure(fmt::format("检查邮件时出错: {}", e.what()));
    return false;
  }
  if (policy.active()) {
    std::vector<std::optional<std::uint32_t>> uids;
    for (const ListedMessage& listed : messages) uids.push_back(listed.uid);
    std::vector<ListedMessage> chosen;
    for (const std::size_t i : policy.messages_to_handle(uids)) chosen.push_back(messages[i]);
    messages = std::move(chosen);
  }
  // One message ahead: the FETCH of the next message is sent as soon as the
  // current one's has been answered, so that its bytes arrive while the
  // current one is filed and marked. The fetch peeks: a message fetched but
  // never reached (Ctrl+C) stays unseen. Its reply, and any failure, is
  // taken at its own turn, so the log reads as if one went after the other.
  std::optional<FetchTicket> ahead;
  // Ctrl+C is looked for at each message's turn as well as in every wait: the
  // next message may have arrived in full while the current one was filed,
  // and after Ctrl+C nothing more may be judged, filed or marked.
  for (std::size_t i = 0; i < messages.size(); ++i) {
    throw_if_interrupted();
    const ListedMessage& listed = messages[i];
    log_message(fmt::format("正在处理邮件 ID: {} ({}/{})", listed.number, i + 1, messages.size()));
    std::optional<std::string> message;
    if (listed.uid) {
      const FetchTicket ticket = ahead ? std::move(*ahead) : connection.request_message(*listed.uid);
      message = take_fetched(connection, listed, ticket, counts, policy);
    }
    ahead.reset();
    if (i + 1 < messages.size() && messages[i + 1].uid) ahead = connection.request_message(*messages[i + 1].uid);
    if (message) handle_unseen_message(connection, settings, listed, std::move(*message), counts, policy);
  }
  return true;
}

}  // namespace orvane
