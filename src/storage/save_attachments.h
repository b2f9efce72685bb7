#pragma once

#include <optional>
#include <string>
#include <vector>

#include "config/config_document.h"
#include "mime/parsed_message.h"

namespace orvane {

struct SavedAttachments {
  // Text form of each path written, in the order of the attachments.
  std::vector<std::string> paths;
  // Attachments that had bytes but could not be written; their message must
  // stay unseen so that the next run tries again.
  std::size_t failed = 0;
};

// Saves every attachment of a matched message as "{stamp}_{name}" in the
// rule's directory (or the content mapping's, or a local fallback). Lets
// through only what fails before its write loop (an undecodable file name,
// no directory at all).
SavedAttachments save_attachments(const ParsedMessage& message, const ConfigDocument& config,
                                  const std::optional<std::string>& filter_directory);

}  // namespace orvane
