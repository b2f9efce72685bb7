#pragma once

#include <optional>
#include <string>
#include <vector>

#include "config/config_document.h"
#include "mime/parsed_message.h"

namespace orvane {

// Saves every attachment of a matched message as "{stamp}_{name}" in the
// rule's directory (or the content mapping's, or a local fallback) and
// returns the text form of each path written. Lets through only what fails
// before its write loop (an undecodable file name, no directory at all).
std::vector<std::string> save_attachments(const ParsedMessage& message, const ConfigDocument& config,
                                          const std::optional<std::string>& filter_directory);

}  // namespace orvane
