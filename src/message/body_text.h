#pragma once

#include <string>
#include <vector>

#include "mime/parsed_message.h"

namespace orvane {

// The trimmed body text that the filter rules search: the plain-text parts
// (and HTML parts while nothing else was gathered, tags removed). Logs what
// it had to skip; never fails. When `failure_lines` is given, each line it
// logged is added there too, so that a later step can repeat them without
// reading the body again.
std::string get_email_content(const ParsedMessage& message, std::vector<std::string>* failure_lines = nullptr);

}  // namespace orvane
