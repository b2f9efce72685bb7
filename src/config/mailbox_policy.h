#pragma once

#include <optional>
#include <string>
#include <vector>

#include "config/config_document.h"

// How a pass treats a mailbox it shares with people: what becomes of mail
// that no rule matches, of mail whose attachments were filed, and of mail
// whose handling keeps failing. Read from unmatched_mail, move_to, flag,
// failed_folder and failed_after; with none of them the pass does what it
// always did.
namespace orvane {

struct FilterRule;
struct Refusal;

enum class UnmatchedMail {
  mark_read,  // marked seen, so that no pass looks at it again
  leave,      // left exactly as it is; the pass remembers it instead
};

// What follows the filing of a matched message.
struct AfterFiling {
  // A folder as a person writes it ("已归档/发票"); nullopt: stays.
  std::optional<std::string> move_to;
  bool flag = false;

  bool any() const { return move_to.has_value() || flag; }
  friend bool operator==(const AfterFiling&, const AfterFiling&) = default;
};

inline constexpr unsigned kDefaultFailedAfter = 3;

struct MailboxPolicy {
  UnmatchedMail unmatched_mail = UnmatchedMail::mark_read;
  // The top level's move_to and flag: what every rule does unless it says
  // otherwise.
  AfterFiling after_filing;
  std::optional<std::string> failed_folder;
  unsigned failed_after = kDefaultFailedAfter;
  // Whether some rule has a move_to of its own.
  bool some_rule_moves = false;

  // Whether a pass needs the memory of the mailbox (mailbox_memory.h): to
  // skip mail it left alone, or to count failures toward failed_folder.
  // Moves owed after filing are kept there too.
  bool uses_memory() const {
    return unmatched_mail == UnmatchedMail::leave || failed_folder.has_value() || after_filing.move_to.has_value() ||
           some_rule_moves;
  }
};

// The top-level keys read and checked. Throws std::runtime_error with the
// refusal of the first value that cannot be used ("unmatched_mail 应为
// \"mark_read\" 或 \"leave\"，实际为 \"leav\""): each stops the run before
// it connects, since guessing could mark people's mail read or move it
// where nobody looks.
MailboxPolicy read_mailbox_policy(const ConfigDocument& document);
// The same, every refusal added to `refusals` (for the check) and the
// value refused left at its default.
MailboxPolicy read_mailbox_policy(const ConfigDocument& document, std::vector<Refusal>& refusals);

// What `rule` does after filing: its own move_to and flag where it has
// them (move_to null: no move), else `defaults`. Read after
// rule.require(RuleStage::matched), which raises a move_to that cannot be
// used.
AfterFiling after_filing(const FilterRule& rule, const AfterFiling& defaults);

}  // namespace orvane
