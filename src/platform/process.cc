/*
 * Rewrites each line feed as the host's line end; where that is "\n" already, the text is copied
 * unchanged.
 */
#include "platform/process.h"

namespace orvane {

std::string with_platform_line_ends(std::string_view text) {
  if (kTextLineEnd == "\n") return std::string(text);
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') {
      out += kTextLineEnd;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace orvane
