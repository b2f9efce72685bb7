#pragma once

#include <string_view>

#include "message/date/date_time.h"

namespace orvane {

// Reads an RFC 5322 date-time such as "Mon, 15 Jan 2024 10:30:45 +0800",
// keeping the written fields and offset. The weekday is skipped whatever it
// says; "-0000" and unknown zone names give no offset. Obsolete forms are
// taken too: two- and three-digit years, a time without seconds, named zones
// (UT, GMT, EST ... PDT) and comments. Throws DateParseError when the text
// is not such a date, names no real day or time (31 Feb, hour 24, second
// 60), or has an offset of 24 hours or more.
DateTime parse_rfc5322_date(std::string_view text);

}  // namespace orvane
