#pragma once

#include <string>

#include "mime/parsed_message.h"

namespace orvane {

// "%Y%m%d_%H%M%S" of the date in the message's first Received header, as
// written there, or of the local current time. Logs each step.
std::string receive_datetime_prefix(const ParsedMessage& message);

}  // namespace orvane
