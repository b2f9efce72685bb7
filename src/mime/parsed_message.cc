/*
 * Builds a message from raw bytes and answers queries about its parts. Parsing stores views into
 * the shared bytes, including three content header fields found once; the accessors then decode
 * parameters and payload from those views on each call, caching nothing.
 */
#include "mime/parsed_message.h"

#include "mime/base64.h"
#include "mime/content_fields.h"
#include "mime/header_block.h"
#include "mime/parameters.h"
#include "mime/quoted_printable.h"
#include "mime/structure_parser.h"
#include "text/ascii.h"
#include "text/unicode.h"

namespace orvane {

std::optional<std::string_view> MimePart::header(std::string_view name) const {
  if (equals_ignoring_ascii_case(name, "content-type")) return content_type_field_;
  if (equals_ignoring_ascii_case(name, "content-disposition")) return disposition_field_;
  if (equals_ignoring_ascii_case(name, "content-transfer-encoding")) return transfer_encoding_field_;
  return find_header(headers_, name);
}

std::optional<std::string> MimePart::disposition() const {
  if (!disposition_field_) return std::nullopt;
  return disposition_token(*disposition_field_);
}

std::optional<std::string> MimePart::filename() const {
  std::optional<std::string> name;
  if (disposition_field_) name = find_parameter(*disposition_field_, "filename");
  // Only an absent `filename` falls back: `filename=""` is present, so the result is an empty
  // string rather than `name` or nullopt.
  if (!name && content_type_field_) name = find_parameter(*content_type_field_, "name");
  if (!name) return std::nullopt;
  return std::string(trim_unicode_space(*name));
}

std::optional<std::string> MimePart::charset() const {
  if (!content_type_field_) return std::nullopt;
  std::optional<std::string> charset = find_parameter(*content_type_field_, "charset");
  if (!charset) return std::nullopt;
  for (char& c : *charset) {
    // Raw 8-bit bytes arrive here as U+FFFD, whose UTF-8 bytes are all 0x80 or above, so they are
    // rejected too.
    if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
    c = ascii_lower(c);
  }
  return charset;
}

std::optional<std::string> MimePart::payload() const {
  // A container's `body_` is empty, so without this check it would look like a leaf with an empty
  // payload.
  if (container_) return std::nullopt;
  switch (parse_transfer_encoding(transfer_encoding_field_)) {
    case TransferEncoding::base64:
      return decode_base64(body_);
    case TransferEncoding::quoted_printable:
      return decode_quoted_printable(body_);
    case TransferEncoding::identity:
      break;
  }
  return std::string(body_);
}

std::optional<std::string_view> MimePart::attached_message() const { return attached_; }

ParsedMessage ParsedMessage::parse(std::string bytes) {
  ParsedMessage message;
  // The bytes must reach their final shared place before parsing, because the parts keep views
  // into them; moving the string afterwards could leave those views dangling.
  message.bytes_ = std::make_shared<const std::string>(std::move(bytes));
  message.parts_ = MimeStructureParser::parse(*message.bytes_);
  return message;
}

}  // namespace orvane
