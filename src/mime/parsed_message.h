#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// Bounds that keep a hostile message from costing more than its size: a part
// nested deeper than this, or beyond the part count, is not parsed into
// parts.
inline constexpr std::size_t kMaxMimeNesting = 100;
inline constexpr std::size_t kMaxMimeParts = 10000;

// One MIME entity: the message itself, a part of a multipart, or an attached
// message. It refers into the bytes of its ParsedMessage and is valid as long
// as that message (or a copy of it) lives.
class MimePart {
 public:
  // Raw value of the first header named `name` (compared without regard to
  // case): what follows the colon and the blanks after it, fold line breaks
  // kept, 8-bit bytes as they arrived. nullopt when there is no such header.
  std::optional<std::string_view> header(std::string_view name) const;

  // Lower-case "type/subtype"; "text/plain" when the header is missing or
  // malformed, "message/rfc822" for a part without one directly inside
  // multipart/digest.
  std::string content_type() const { return content_type_; }

  // True for a container: a multipart that was parsed into parts, or a part
  // that holds an attached message. Exactly the parts without a payload. A
  // multipart whose boundary is missing or never appears, or one beyond the
  // nesting or part bounds, is an ordinary part with its body as payload.
  bool is_multipart() const { return container_; }

  // Lower-case disposition token, or nullopt without a Content-Disposition.
  std::optional<std::string> disposition() const;

  // The `filename` parameter of Content-Disposition, else `name` of
  // Content-Type, RFC 2231 decoded (continuations, charset'lang'%XX) and
  // trimmed of Unicode white space; raw non-ASCII bytes become one U+FFFD
  // each. It may still hold RFC 2047 encoded words. nullopt when neither
  // parameter is present.
  std::optional<std::string> filename() const;

  // Lower-case charset parameter of Content-Type, or nullopt (also for a
  // value that is not ASCII).
  std::optional<std::string> charset() const;

  // The body with its transfer encoding undone (base64, quoted-printable,
  // 7bit/8bit/binary and unknown encodings as they are); nullopt for a
  // container. Decoded on each call, straight from the message bytes.
  std::optional<std::string> payload() const;

  // For a part that holds an attached message: that message's bytes exactly
  // as they stand in the message (headers and body). nullopt for every other
  // part, an attached message sent transfer-encoded too: its payload() is
  // the message.
  std::optional<std::string_view> attached_message() const;

 private:
  friend class MimeStructureParser;

  std::string_view headers_;  // the header lines, without the blank line
  std::string_view body_;     // leaf: the encoded body; container: empty
  std::optional<std::string_view> attached_;  // the message a container holds
  std::string content_type_ = "text/plain";
  bool container_ = false;
  // First occurrences, found once while parsing.
  std::optional<std::string_view> content_type_field_;
  std::optional<std::string_view> disposition_field_;
  std::optional<std::string_view> transfer_encoding_field_;
};

// An Internet message parsed from the bytes of one fetched message. Parsing
// never fails: malformed input gives a well-defined, possibly degenerate,
// structure in time linear in its size. Copies and moves share the bytes,
// so parts stay valid.
class ParsedMessage {
 public:
  static ParsedMessage parse(std::string bytes);

  // The message itself (the first part of the walk).
  const MimePart& root() const { return parts_.front(); }

  // Every part, depth first in document order, the message itself first,
  // entering multiparts and attached messages.
  const std::vector<MimePart>& walk() const { return parts_; }

 private:
  ParsedMessage() = default;

  std::shared_ptr<const std::string> bytes_;
  std::vector<MimePart> parts_;
};

}  // namespace orvane
