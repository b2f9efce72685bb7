#pragma once

#include <string_view>

#include "message/date/date_time.h"

namespace orvane {

// The date-time of a mail date text such as "Mon, 15 Jan 2024 10:30:45
// +0800". Tries the RFC 5322 reader, then, with comments and the zone cut
// off, five fixed formats ("%a, %d %b %Y %H:%M:%S" ... "%d %b %Y"), and
// falls back to the local current time. Logs every attempt; never fails.
DateTime parse_email_date(std::string_view text);

// The text with every parenthesised comment removed together with the white
// space before it, then everything from a white-space-led "+hhmm"/"-hhmm"
// to the end of its line: what the fixed formats are tried on.
std::string strip_comments_and_zone(std::string_view text);

}  // namespace orvane
