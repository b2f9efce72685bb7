#include "mime/header_block.h"

#include "text/ascii.h"

namespace orvane {
namespace {

bool is_name_char(unsigned char c) { return c >= 0x21 && c <= 0x7E && c != ':'; }

// One line of the block: [begin, content_end) without its line feed, and
// the start of the next line.
struct Line {
  std::string_view content;
  std::size_t next;
};

Line line_at(std::string_view block, std::size_t pos) {
  const std::size_t feed = block.find('\n', pos);
  if (feed == std::string_view::npos) return {block.substr(pos), block.size()};
  return {block.substr(pos, feed - pos), feed + 1};
}

// Length of the field name, or 0 when the line has no "name:" shape; the
// colon is at `colon`.
std::size_t name_length(std::string_view line, std::size_t& colon) {
  std::size_t i = 0;
  while (i < line.size() && is_name_char(static_cast<unsigned char>(line[i]))) ++i;
  const std::size_t length = i;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  if (i == line.size() || line[i] != ':') return 0;
  colon = i;
  return length;
}

}  // namespace

HeaderLineKind classify_header_line(std::string_view line) {
  if (line.empty() || line == "\r") return HeaderLineKind::blank;
  if (line[0] == ' ' || line[0] == '\t') return HeaderLineKind::continuation;
  if (line[0] == ':') return HeaderLineKind::ignored;
  std::size_t colon = 0;
  if (name_length(line, colon) > 0) return HeaderLineKind::field;
  if (line.starts_with("From ")) return HeaderLineKind::ignored;
  return HeaderLineKind::other;
}

std::optional<HeaderField> HeaderFieldReader::next() {
  while (pos_ < block_.size()) {
    const Line first = line_at(block_, pos_);
    pos_ = first.next;
    std::size_t colon = 0;
    const std::size_t length = name_length(first.content, colon);
    if (length == 0) continue;  // an ignored line or a fold without a field
    // The value runs over the fold lines that follow, line breaks included.
    while (pos_ < block_.size() && (block_[pos_] == ' ' || block_[pos_] == '\t')) pos_ = line_at(block_, pos_).next;
    const std::size_t field_begin = static_cast<std::size_t>(first.content.data() - block_.data());
    std::size_t value_begin = field_begin + colon + 1;
    while (value_begin < pos_ && (block_[value_begin] == ' ' || block_[value_begin] == '\t')) ++value_begin;
    std::size_t value_end = pos_;
    while (value_end > value_begin && (block_[value_end - 1] == '\r' || block_[value_end - 1] == '\n')) --value_end;
    return HeaderField{first.content.substr(0, length), block_.substr(value_begin, value_end - value_begin)};
  }
  return std::nullopt;
}

std::optional<std::string_view> find_header(std::string_view block, std::string_view name) {
  HeaderFieldReader reader(block);
  while (auto field = reader.next()) {
    if (equals_ignoring_ascii_case(field->name, name)) return field->value;
  }
  return std::nullopt;
}

}  // namespace orvane
