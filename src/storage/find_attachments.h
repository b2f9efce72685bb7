#pragma once

#include <optional>
#include <string>
#include <vector>

#include "config/config_document.h"
#include "mime/parsed_message.h"

namespace orvane {

// One attachment of a message: its part and its decoded, sanitised name,
// without the stamp.
struct Attachment {
  const MimePart* part;
  std::string name;
};

// What saving a matched message's attachments starts from: where they go
// and which parts they are.
struct FoundAttachments {
  // The rule's directory, else the one the content mapping picks from the
  // body text (as configured); nullopt when neither names one.
  std::optional<std::string> target;
  // In walk order; the parts stay valid while the message lives.
  std::vector<Attachment> attachments;
};

// Reads the body text, chooses the target directory and walks the message
// for the parts that carry a file name, logging every step as a run does
// up to the count of attachments found. Touches no file, so a real save and
// a dry run share it. Lets through a file name that cannot be decoded.
FoundAttachments find_attachments(const ParsedMessage& message, const ConfigDocument& config,
                                  const std::optional<std::string>& filter_directory);

}  // namespace orvane
