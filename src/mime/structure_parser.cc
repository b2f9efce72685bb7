#include "mime/structure_parser.h"

#include <algorithm>

#include "mime/content_fields.h"
#include "mime/header_block.h"
#include "mime/parameters.h"
#include "text/ascii.h"

namespace orvane {

std::vector<MimePart> MimeStructureParser::parse(std::string_view bytes) {
  MimeStructureParser parser(bytes);
  parser.run();
  return std::move(parser.parts_);
}

void MimeStructureParser::run() {
  open_entity(0);
  std::size_t pos = 0;
  while (pos < bytes_.size()) {
    const std::size_t feed = bytes_.find('\n', pos);
    const std::size_t next = feed == std::string_view::npos ? bytes_.size() : feed + 1;
    handle_line(pos, next);
    pos = next;
  }
  close_above(0, bytes_.size(), bytes_.size());
}

void MimeStructureParser::handle_line(std::size_t begin, std::size_t next) {
  std::string_view line = bytes_.substr(begin, next - begin);
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  for (;;) {
    // Checked again after every change of mode: a header block that ends
    // without its blank line may be followed at once by its own boundary.
    if (line.starts_with("--") && handle_boundary(line, begin)) return;
    switch (mode_) {
      case Mode::headers: {
        const HeaderLineKind kind = classify_header_line(line);
        if (kind == HeaderLineKind::blank) {
          end_headers(begin, next);
          return;
        }
        if (kind != HeaderLineKind::other) return;
        // A header block that ends without its blank line: this line is
        // already the body, of this entity or of the message it holds.
        end_headers(begin, begin);
        continue;
      }
      case Mode::new_part:
        open_entity(begin);
        continue;
      case Mode::body:
      case Mode::outside:
        return;
    }
  }
}

bool MimeStructureParser::handle_boundary(std::string_view line, std::size_t begin) {
  // "--foo--" may close boundary "foo" or separate parts of boundary
  // "foo--": prefer the longest boundary that matches, and among equal ones
  // (a sender that reused its boundary when nesting) the innermost.
  const std::string_view after_dashes = line.substr(2);
  std::size_t best = frames_.size();
  bool best_closes = false;
  for (std::size_t i = frames_.size(); i-- > 0;) {
    const Frame& frame = frames_[i];
    if (!frame.multipart || frame.closed) continue;
    if (best < frames_.size() && frame.boundary.size() <= frames_[best].boundary.size()) continue;
    if (!after_dashes.starts_with(frame.boundary)) continue;
    std::string_view rest = after_dashes.substr(frame.boundary.size());
    const bool closes = rest.starts_with("--");
    if (closes) rest.remove_prefix(2);
    if (rest.find_first_not_of(" \t\r") != std::string_view::npos) continue;
    best = i;
    best_closes = closes;
  }
  if (best == frames_.size()) return false;

  // The line break before a boundary line belongs to the boundary.
  std::size_t end = begin;
  if (end > 0 && bytes_[end - 1] == '\n') {
    --end;
    if (end > 0 && bytes_[end - 1] == '\r') --end;
  }
  close_above(best + 1, begin, end);
  Frame& frame = frames_[best];
  if (!best_closes) {
    frame.separated = true;
    mode_ = parts_.size() < kMaxMimeParts ? Mode::new_part : Mode::outside;
    return true;
  }
  frame.closed = true;
  mode_ = Mode::outside;
  if (!frame.separated) {
    // Closed before any part began: what came before is its body.
    MimePart& part = parts_[frame.part];
    part.container_ = false;
    part.body_ = bytes_.substr(frame.body_begin, std::max(frame.body_begin, end) - frame.body_begin);
  }
  return true;
}

void MimeStructureParser::open_entity(std::size_t begin) {
  parts_.emplace_back();
  open_.push_back(Open{begin, begin});
  current_ = parts_.size() - 1;
  mode_ = Mode::headers;
}

void MimeStructureParser::end_headers(std::size_t header_end, std::size_t body_begin) {
  const std::size_t index = current_;
  const bool in_digest = !frames_.empty() && frames_.back().multipart && frames_.back().digest;
  open_[index].body_begin = body_begin;
  {
    MimePart& part = parts_[index];
    const std::size_t header_begin = open_[index].header_begin;
    part.headers_ = bytes_.substr(header_begin, header_end - header_begin);
    HeaderFieldReader reader(part.headers_);
    while (const auto field = reader.next()) {
      if (!part.content_type_field_ && equals_ignoring_ascii_case(field->name, "content-type")) {
        part.content_type_field_ = field->value;
      } else if (!part.disposition_field_ && equals_ignoring_ascii_case(field->name, "content-disposition")) {
        part.disposition_field_ = field->value;
      } else if (!part.transfer_encoding_field_ &&
                 equals_ignoring_ascii_case(field->name, "content-transfer-encoding")) {
        part.transfer_encoding_field_ = field->value;
      }
    }
    if (part.content_type_field_) {
      part.content_type_ = parse_media_type(*part.content_type_field_).value_or("text/plain");
    } else if (in_digest) {
      part.content_type_ = "message/rfc822";
    }
  }

  MimePart& part = parts_[index];
  const std::string& type = part.content_type_;
  const bool may_nest = frames_.size() < kMaxMimeNesting && parts_.size() < kMaxMimeParts;
  if (may_nest && type.starts_with("multipart/") && part.content_type_field_) {
    std::optional<std::string> boundary = find_parameter(*part.content_type_field_, "boundary");
    if (boundary) {
      while (!boundary->empty() && (boundary->back() == ' ' || boundary->back() == '\t')) boundary->pop_back();
    }
    if (boundary && !boundary->empty()) {
      part.container_ = true;
      Frame frame;
      frame.part = index;
      frame.multipart = true;
      frame.digest = type == "multipart/digest";
      frame.boundary = std::move(*boundary);
      frame.body_begin = body_begin;
      frames_.push_back(std::move(frame));
      mode_ = Mode::outside;
      return;
    }
  }
  // An attached message sent base64 or quoted-printable encoded is kept as
  // an encoded file rather than decoded into a buffer of its own.
  if (may_nest && (type == "message/rfc822" || type == "message/global") &&
      parse_transfer_encoding(part.transfer_encoding_field_) == TransferEncoding::identity) {
    part.container_ = true;
    Frame frame;
    frame.part = index;
    frame.body_begin = body_begin;
    frames_.push_back(std::move(frame));
    open_entity(body_begin);
    return;
  }
  mode_ = Mode::body;
}

void MimeStructureParser::close_above(std::size_t keep, std::size_t line_begin, std::size_t end) {
  // A header block cut off here still decides what its entity is.
  while (mode_ == Mode::headers) end_headers(line_begin, line_begin);
  if (mode_ == Mode::body) {
    const std::size_t begin = open_[current_].body_begin;
    parts_[current_].body_ = bytes_.substr(begin, std::max(begin, end) - begin);
  }
  mode_ = Mode::outside;
  while (frames_.size() > keep) pop_frame(end);
}

void MimeStructureParser::pop_frame(std::size_t end) {
  const Frame& frame = frames_.back();
  if (frame.multipart && !frame.separated && !frame.closed) {
    // Its boundary never appeared: an ordinary part holding the whole body.
    MimePart& part = parts_[frame.part];
    part.container_ = false;
    part.body_ = bytes_.substr(frame.body_begin, std::max(frame.body_begin, end) - frame.body_begin);
  } else if (!frame.multipart) {
    parts_[frame.part].attached_ = bytes_.substr(frame.body_begin, std::max(frame.body_begin, end) - frame.body_begin);
  }
  frames_.pop_back();
}

}  // namespace orvane
