#pragma once

#include <string_view>
#include <vector>

#include "mime/parsed_message.h"

namespace orvane {

// Splits message bytes into parts in one pass over their lines, with an
// explicit stack of open containers, so that neither time nor stack depth
// grows faster than the input. The parts refer into `bytes`.
class MimeStructureParser {
 public:
  // Every part in walk order; never empty (the first is the message).
  static std::vector<MimePart> parse(std::string_view bytes);

 private:
  enum class Mode {
    headers,   // reading the header lines of `current_`
    body,      // inside the body of the leaf `current_`
    outside,   // preamble or epilogue of the top multipart, or a skipped part
    new_part,  // just after a separator line of the top multipart
  };

  struct Frame {
    std::size_t part;        // the container
    bool multipart = false;  // else it holds an attached message
    bool digest = false;
    bool closed = false;     // its closing delimiter was seen
    bool separated = false;  // a separator line was seen
    std::string boundary;
    std::size_t body_begin = 0;
  };

  struct Open {
    std::size_t header_begin = 0;
    std::size_t body_begin = 0;
  };

  explicit MimeStructureParser(std::string_view bytes) : bytes_(bytes) {}

  void run();
  void handle_line(std::size_t begin, std::size_t next);
  bool handle_boundary(std::string_view line, std::size_t begin);
  void open_entity(std::size_t begin);
  void end_headers(std::size_t header_end, std::size_t body_begin);
  void close_above(std::size_t keep, std::size_t line_begin, std::size_t end);
  void pop_frame(std::size_t end);

  std::string_view bytes_;
  std::vector<MimePart> parts_;
  std::vector<Open> open_;  // positions of each part while it is read
  std::vector<Frame> frames_;
  Mode mode_ = Mode::headers;
  std::size_t current_ = 0;
};

}  // namespace orvane
