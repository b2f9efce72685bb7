#include "mime/quoted_printable.h"

#include "text/ascii.h"

namespace orvane {
std::string decode_quoted_printable(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    const std::size_t equals = in.find('=', i);
    if (equals == std::string_view::npos) {
      out.append(in.substr(i));
      break;
    }
    out.append(in.substr(i, equals - i));
    i = equals + 1;
    // Some encoders leave blanks between the "=" and the line break of a
    // soft break; they belong to the break, not to the text.
    std::size_t after_blanks = i;
    while (after_blanks < in.size() && (in[after_blanks] == ' ' || in[after_blanks] == '\t')) ++after_blanks;
    if (after_blanks == in.size()) break;
    if (in[after_blanks] == '\n') {
      i = after_blanks + 1;
      continue;
    }
    if (in[after_blanks] == '\r' && (after_blanks + 1 == in.size() || in[after_blanks + 1] == '\n')) {
      i = after_blanks + 2;
      continue;
    }
    if (i + 1 < in.size()) {
      const int high = hex_value(in[i]);
      const int low = hex_value(in[i + 1]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += '=';
  }
  return out;
}

}  // namespace orvane
