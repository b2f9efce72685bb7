// get_email_content on the input as one fetched message, together with the
// other texts the sweep takes from it: the decoded subject and sender and the
// receive-time stamp.
#include <string>

#include "fuzz_support.h"
#include "message/body_text.h"
#include "message/header_words.h"
#include "message/receive_stamp.h"
#include "mime/parsed_message.h"
#include "text/unicode.h"
#include "text/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvane;
  using fuzzing::require;
  const ParsedMessage message = ParsedMessage::parse(std::string(fuzzing::as_text(data, size)));

  // Never fails.
  const std::string content = get_email_content(message);
  require(is_valid_utf8(content), "the body text is UTF-8");
  require(trim_unicode_space(content) == content, "the body text is trimmed");

  for (const char* name : {"Subject", "From"}) {
    require(is_valid_utf8(decode_mime_words(message.root().header(name))), "a decoded header is UTF-8");
  }
  require(receive_datetime_prefix(message).size() == 15, "the receive stamp has 15 characters");
  return 0;
}
