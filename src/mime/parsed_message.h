#pragma once

// CONTRACT ONLY: declared by the lead so that every module can code against
// it; the MIME work implements it and may refine the comments (not the names
// or signatures without telling the lead).

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// One MIME entity: the message itself, a part of a multipart, or an attached
// message. It refers into the bytes of its ParsedMessage and is valid as long
// as that message lives.
class MimePart {
 public:
  // Raw value of the first header named `name` (compared without regard to
  // case): what follows the colon and the blanks after it, fold line breaks
  // kept, 8-bit bytes as they arrived. nullopt when there is no such header.
  std::optional<std::string_view> header(std::string_view name) const;

  // Lower-case "type/subtype"; "text/plain" when the header is missing or
  // malformed, "message/rfc822" for a part without one directly inside
  // multipart/digest.
  std::string content_type() const;

  bool is_multipart() const;

  // Lower-case disposition token, or nullopt without a Content-Disposition.
  std::optional<std::string> disposition() const;

  // The `filename` parameter of Content-Disposition, else `name` of
  // Content-Type, RFC 2231 decoded (continuations, charset'lang'%XX) and
  // trimmed; raw non-ASCII bytes become one U+FFFD each. It may still hold
  // RFC 2047 encoded words. nullopt when neither parameter is present.
  std::optional<std::string> filename() const;

  // Lower-case charset parameter of Content-Type, or nullopt.
  std::optional<std::string> charset() const;

  // The body with its transfer encoding undone (base64, quoted-printable,
  // 7bit/8bit/binary as they are); nullopt for a container (a multipart, or
  // a part that holds an attached message). Decoded on each call.
  std::optional<std::string> payload() const;

  // Implementation-defined members follow (offsets into the message bytes,
  // parsed header index, child indexes ...).
};

// An Internet message parsed from the bytes of one fetched message. Parsing
// never fails: malformed input gives a well-defined, possibly degenerate,
// structure in time linear in its size.
class ParsedMessage {
 public:
  static ParsedMessage parse(std::string bytes);

  // The message itself (the first part of the walk).
  const MimePart& root() const;

  // Every part, depth first in document order, the message itself first,
  // entering multiparts and attached messages.
  const std::vector<MimePart>& walk() const;
};

}  // namespace orvane
