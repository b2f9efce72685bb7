#pragma once

#include <string>

#include "mime/parsed_message.h"

namespace orvane {

// The trimmed body text that the filter rules search: the plain-text parts
// (and HTML parts while nothing else was gathered, tags removed). Logs what
// it had to skip; never fails.
std::string get_email_content(const ParsedMessage& message);

}  // namespace orvane
