// Mail dates: parse_email_date with the RFC 5322 reader, the comment and
// zone stripping and the fixed formats behind it, and the receive-time stamp
// taken from a Received value.
#include <array>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "message/date/date_format.h"
#include "message/date/email_date.h"
#include "message/receive_stamp.h"
#include "message/date/rfc5322_date.h"

namespace orvane {
namespace {

using fuzzing::require;

// Every value a reader returns names a real moment: the stamp of the saved
// files is made from it.
void require_real(const DateTime& value) {
  require(is_real_date(value.year, value.month, value.day), "the date is a real day");
  require(value.hour >= 0 && value.hour < 24, "the hour is 0..23");
  require(value.minute >= 0 && value.minute < 60, "the minute is 0..59");
  require(value.second >= 0 && value.second < 60, "the second is 0..59");
  require(value.microsecond >= 0 && value.microsecond < 1000000, "microseconds are below one second");
  require(!value.utc_offset_minutes || std::abs(*value.utc_offset_minutes) < 24 * 60, "the offset is below a day");
  require(format_stamp(value).size() == 15, "the stamp has 15 characters");
}

}  // namespace
}  // namespace orvane

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvane;
  const std::string_view text = fuzzing::as_text(data, size);

  require_real(parse_email_date(text));

  try {
    require_real(parse_rfc5322_date(text));
  } catch (const DateParseError&) {
  }
  for (const std::string_view format : {"%a, %d %b %Y %H:%M:%S", "%Y-%m-%d %H:%M:%S", "%d %b %Y"}) {
    try {
      require_real(parse_date_with_format(text, format));
    } catch (const DateParseError&) {
    }
  }
  require(strip_comments_and_zone(text).size() <= text.size(), "stripping never adds text");

  if (const std::optional<std::string_view> found = find_receive_date(text)) {
    require(found->data() >= text.data() && found->data() + found->size() <= text.data() + text.size(),
            "the receive date lies inside the Received value");
  }
  require(receive_datetime_prefix_from(text).size() == 15, "the receive stamp has 15 characters");
  return 0;
}
