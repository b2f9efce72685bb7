/*
 * Turns the debug output of a program run under Wine back into the event log entries it wrote.
 * Wine prints an entry on two lines, first the call with its id and then the quoted text, so the
 * scan goes line by line and carries the id from one to the other. Other lines are skipped, and
 * the text is unquoted into UTF-8.
 */
#include "support/wine_event_log.h"

#include <cctype>

#include <fmt/format.h>

namespace orvane::test_support {

namespace {

// Wine's quoting: \\ \" \r \n \t, printable ASCII as it is, any other
// character as \ and four hex digits; a long text ends in "...
std::string unquote_wine_text(std::string_view quoted) {
  std::string out;
  for (std::size_t i = 0; i < quoted.size(); ++i) {
    const char c = quoted[i];
    if (c == '"') break;
    if (c != '\\' || i + 1 >= quoted.size()) {
      out += c;
      continue;
    }
    const char next = quoted[++i];
    if (next == 'r') {
      out += '\r';
    } else if (next == 'n') {
      out += '\n';
    } else if (next == 't') {
      // `i` is at the first of four digits, and the loop's own step passes the last. For \53d1 the
      // code is 0x53D1, written as the three bytes E5 8F 91.
      out += '\t';
    } else if (std::isxdigit(static_cast<unsigned char>(next)) && i + 4 <= quoted.size()) {
      const auto code = static_cast<char32_t>(std::stoul(std::string(quoted.substr(i, 4)), nullptr, 16));
      i += 3;
      if (code < 0x80) {
        out += static_cast<char>(code);
      } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
      } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
      }
    } else {
      out += next;
    }
  }
  return out;
}

}  // namespace

std::vector<SeenEntry> wine_event_entries(const std::string& standard_error) {
  std::vector<SeenEntry> entries;
  std::uint32_t id = 0;  // of the call whose text comes next
  std::size_t start = 0;
  while (start < standard_error.size()) {
    std::size_t end = standard_error.find('\n', start);
    if (end == std::string::npos) end = standard_error.size();
    const std::string_view line(standard_error.data() + start, end - start);
    start = end + 1;
    // "0024:fixme:advapi:ReportEventW (handle,0x0002,0x0000,0x000007d1,...): stub"
    if (const std::size_t call = line.find("fixme:advapi:ReportEventW ("); call != std::string_view::npos) {
      std::size_t field = call;
      // The id is the fourth argument, after the third comma: ten characters such as 0x000007d1,
      // which is 2001.
      for (int comma = 0; comma < 3 && field != std::string_view::npos; ++comma) field = line.find(',', field + 1);
      if (field != std::string_view::npos)
        id = static_cast<std::uint32_t>(std::stoul(std::string(line.substr(field + 1, 10)), nullptr, 16));
      continue;
    }
    for (const char* level : {"err", "warn"}) {
      const std::string marker = fmt::format("{}:eventlog:ReportEventW L\"", level);
      if (const std::size_t at = line.find(marker); at != std::string_view::npos) {
        entries.push_back({level, id, unquote_wine_text(line.substr(at + marker.size()))});
        // An id serves one text only; a text without a call line before it gets 0, not an older
        // entry's id.
        id = 0;
      }
    }
  }
  return entries;
}

}  // namespace orvane::test_support
