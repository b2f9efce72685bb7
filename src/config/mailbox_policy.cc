/*
 * Turns the top-level mailbox keys into a MailboxPolicy and works out what one rule does after
 * filing. The reader that takes a list does the checking: it adds a refusal for a bad value and
 * goes on, so one call can report several. The reader without a list calls it and throws the first
 * refusal, so the order of the reads decides which one is shown. after_filing then lays a rule's
 * own keys over the policy's defaults.
 */
#include "config/mailbox_policy.h"

#include <stdexcept>

#include <fmt/format.h>

#include "config/config_keys.h"
#include "config/mail_folder_name.h"
#include "config/settings.h"

namespace orvane {
namespace {

// Returns nullopt for an absent, null or refused value alike; only the entry added to `refusals`
// tells the last apart.
std::optional<std::string> folder(const ConfigDocument& document, std::string_view key,
                                  std::vector<Refusal>& refusals) {
  const ConfigDocument* value = find_key(document, key);
  if (value == nullptr || value->is_null()) return std::nullopt;
  if (!kFolderNameType.holds(*value)) {
    refusals.push_back({std::string(key), wrong_type_text(kFolderNameType, *value)});
    return std::nullopt;
  }
  const std::string& name = value->get_ref<const std::string&>();
  if (const std::optional<std::string> problem = mail_folder_name_problem(name)) {
    refusals.push_back({std::string(key), *problem});
    return std::nullopt;
  }
  return name;
}

}  // namespace

MailboxPolicy read_mailbox_policy(const ConfigDocument& document, std::vector<Refusal>& refusals) {
  MailboxPolicy policy;
  if (const ConfigDocument* value = find_key(document, kUnmatchedMailKey)) {
    if (!kUnmatchedMailType.holds(*value)) {
      refusals.push_back({std::string(kUnmatchedMailKey), wrong_type_text(kUnmatchedMailType, *value)});
    } else if (const std::string& text = value->get_ref<const std::string&>(); text == kUnmatchedMailLeave) {
      policy.unmatched_mail = UnmatchedMail::leave;
    } else if (text != kUnmatchedMailMarkRead) {
      // mark_read is already the default, so its text needs no assignment and only an unknown text
      // gets here.
      refusals.push_back(
          {std::string(kUnmatchedMailKey), fmt::format("{}，实际为 \"{}\"", kUnmatchedMailType.expected, text)});
    }
  }
  policy.after_filing.move_to = folder(document, kMoveToKey, refusals);
  if (const ConfigDocument* value = find_key(document, kFlagKey)) policy.after_filing.flag = counts_as_true(*value);
  policy.failed_folder = folder(document, kFailedFolderKey, refusals);
  if (const ConfigDocument* value = find_key(document, kFailedAfterKey)) {
    if (!kFailedAfterType.holds(*value)) {
      refusals.push_back({std::string(kFailedAfterKey), wrong_type_text(kFailedAfterType, *value)});
    } else if (const std::int64_t count = value->get<std::int64_t>(); count < 1 || count > 1000) {
      // A count of passes: 0 would set aside mail never tried, and more is
      // the same as leaving failed_folder out.
      refusals.push_back({std::string(kFailedAfterKey), fmt::format("应为 1 到 1000 的整数，实际为 {}", count)});
    } else {
      // The range test above makes this narrowing lossless.
      policy.failed_after = static_cast<unsigned>(count);
    }
  }
  // some_rule_moves is still false here, since only top-level keys were read.
  return policy;
}

MailboxPolicy read_mailbox_policy(const ConfigDocument& document) {
  std::vector<Refusal> refusals;
  MailboxPolicy policy = read_mailbox_policy(document, refusals);
  if (!refusals.empty()) throw std::runtime_error(refusals.front().text());
  return policy;
}

// Each key is replaced on its own: a rule that sets only its flag keeps the default move_to.
AfterFiling after_filing(const FilterRule& rule, const AfterFiling& defaults) {
  AfterFiling chosen = defaults;
  if (rule.keys.present(kRuleMoveToKey)) chosen.move_to = rule.keys.text_or_null(kRuleMoveToKey);
  if (rule.keys.present(kRuleFlagKey)) chosen.flag = rule.keys.flag(kRuleFlagKey);
  return chosen;
}

}  // namespace orvane
