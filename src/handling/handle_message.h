#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "config/settings.h"
#include "handling/file_attachments.h"

namespace orvane {

struct HandledMessage {
  // Decoded, or the default texts of a missing header.
  std::string subject;
  std::string sender;
  bool matched = false;
  // The matching rule's directory (normalised), nullopt when nothing
  // matched or the rule's directory is null.
  std::optional<std::string> directory;
  // The matching rule (counted from 0) and keyword; nullopt without a match.
  std::optional<std::size_t> rule_index;
  std::optional<std::string> keyword;
  // For a match: the attachments filed (or, with AttachmentAction::plan,
  // what filing them would do).
  AttachmentFiling attachments;
};

// Everything a run does with one fetched message between fetching and
// marking it: parse, decode subject and sender, read the body text, judge it
// by the filter rules and save the attachments of a match, logging each
// step. The mailbox plays no part, so saved .eml files go through the very
// same code. With AttachmentAction::plan nothing is created or written and
// the lines that would report the saving report the plan instead. Throws
// what the caller must log as a failure of this message.
HandledMessage handle_message(std::string bytes, const Settings& settings,
                              AttachmentAction action = AttachmentAction::save);

}  // namespace orvane
