#pragma once

#include <optional>
#include <string>
#include <vector>

#include "config/config_document.h"

namespace orvane {

struct HandledMessage {
  bool matched = false;
  // The matching rule's directory (normalised), nullopt when nothing
  // matched or the rule's directory is null.
  std::optional<std::string> directory;
  // Text form of every attachment file written, in order.
  std::vector<std::string> saved_paths;
  // Attachments with bytes that could not be written.
  std::size_t unsaved_attachments = 0;
};

// Everything a run does with one fetched message between fetching and
// marking it: parse, decode subject and sender, read the body text, judge it
// by the filter rules and save the attachments of a match, logging each
// step. The mailbox plays no part, so saved .eml files go through the very
// same code. Throws what the caller must log as a failure of this message.
HandledMessage handle_message(std::string bytes, const ConfigDocument& config);

}  // namespace orvane
