#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "mime/parsed_message.h"

namespace orvane {

// "%Y%m%d_%H%M%S" of the date in the message's first Received header, as
// written there, or of the local current time. Logs each step.
std::string receive_datetime_prefix(const ParsedMessage& message);

// The same from the raw value of the first Received header (nullopt when
// the message has none), so that the stamp does not depend on the parser.
std::string receive_datetime_prefix_from(std::optional<std::string_view> first_received);

// The leftmost date such as "Mon, 15 Jan 2024 10:30:45 +0800" in a Received
// value: three letters and a comma, day, month, four-digit year, hh:mm:ss
// and a numeric zone, separated by spaces, tabs or fold line breaks. ASCII
// only, so 8-bit bytes in the header never match. nullopt when none.
std::optional<std::string_view> find_receive_date(std::string_view received);

}  // namespace orvane
