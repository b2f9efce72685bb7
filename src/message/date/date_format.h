#pragma once

#include <string_view>

#include "message/date/date_time.h"

namespace orvane {

// Reads `text` by a C-style format with English names whatever the host's
// language: %a weekday and %b month abbreviations in any case (the weekday
// need not agree with the date), %d %m %H %M %S one or two digits, %Y
// exactly four digits, a space matches one or more white-space characters,
// anything else itself. The whole text must be used and name a real date;
// fields the format lacks are zero and there is no offset. Throws
// DateParseError otherwise.
DateTime parse_date_with_format(std::string_view text, std::string_view format);

}  // namespace orvane
