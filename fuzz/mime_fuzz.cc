// The MIME parser on the input as one fetched message: the walk over all
// parts, their header lookups, types, dispositions, charsets, file names (and
// the decoding of encoded words in them, as attachment collection does) and
// payloads with their transfer encoding undone.
#include <optional>
#include <string>

#include "fuzz_support.h"
#include "message/header_words.h"
#include "mime/parsed_message.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace orvane {
namespace {

using fuzzing::require;

bool is_lower_ascii(std::string_view text) {
  for (const char c : text) {
    if (c >= 'A' && c <= 'Z') return false;
  }
  return true;
}

void check_part(const MimePart& part, std::size_t message_size) {
  const std::string type = part.content_type();
  require(type.find('/') != std::string::npos, "a content type is type/subtype");
  require(is_lower_ascii(type), "a content type is lower case");
  if (const std::optional<std::string> disposition = part.disposition()) {
    require(is_lower_ascii(*disposition), "a disposition is lower case");
  }
  if (const std::optional<std::string> charset = part.charset()) {
    require(is_lower_ascii(*charset), "a charset is lower case");
  }
  for (const char* name : {"Content-Type", "content-disposition", "Received", "Subject", "From", "X-None"}) {
    if (const std::optional<std::string_view> value = part.header(name)) {
      require(value->size() <= message_size, "a header value lies within the message");
    }
  }

  const std::optional<std::string> payload = part.payload();
  require(payload.has_value() != part.is_multipart(), "exactly the containers have no payload");
  // Every transfer decoding shrinks its input, so no part costs more memory
  // than the message it came in.
  if (payload) require(payload->size() <= message_size, "a payload is no larger than the message");

  if (const std::optional<std::string> name = part.filename()) {
    require(is_valid_utf8(*name), "a file name is UTF-8");
    require(trim_unicode_space(*name) == *name, "a file name is trimmed");
    require(is_valid_utf8(decode_mime_words(*name)), "a decoded file name is UTF-8");
  }
}

}  // namespace
}  // namespace orvane

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvane;
  std::optional<ParsedMessage> original = ParsedMessage::parse(std::string(fuzzing::as_text(data, size)));
  // Parts refer into the bytes; a copy must keep them alive on its own.
  const ParsedMessage message = *original;
  original.reset();

  const auto& parts = message.walk();
  require(!parts.empty(), "the walk holds at least the message itself");
  require(&parts.front() == &message.root(), "the walk starts with the message itself");
  require(parts.size() <= kMaxMimeParts + 1, "the part count is bounded");
  for (const MimePart& part : parts) check_part(part, size);
  return 0;
}
