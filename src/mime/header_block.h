#pragma once

#include <optional>
#include <string_view>

namespace orvane {

enum class HeaderLineKind {
  field,         // "Name: value" (blanks before the colon allowed)
  continuation,  // starts with a blank: a fold of the field before it
  blank,         // ends the header block
  ignored,       // a mailbox "From " line or a line with no name before its colon
  other,         // not a header line: the body starts here
};

// Kind of one header line, given without its line feed (a final CR is
// allowed). Linear in the length of the line.
HeaderLineKind classify_header_line(std::string_view line);

struct HeaderField {
  std::string_view name;   // as written, blanks before the colon removed
  std::string_view value;  // raw value (see MimePart::header)
};

// Walks the fields of a header block (the header lines of one entity, the
// blank line not included) in order. A fold that follows no field is skipped.
class HeaderFieldReader {
 public:
  explicit HeaderFieldReader(std::string_view block) : block_(block) {}

  // The next field, or nullopt after the last one.
  std::optional<HeaderField> next();

 private:
  std::string_view block_;
  std::size_t pos_ = 0;
};

// Raw value of the first field named `name` (ASCII case ignored), or nullopt.
std::optional<std::string_view> find_header(std::string_view block, std::string_view name);

}  // namespace orvane
