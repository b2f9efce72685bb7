// The filter check's search: LoweredSearch over a long text, against a search
// of the whole text lower-cased at once. The input gives up to three needles
// and a text, separated by NUL bytes; the text is repeated to a few hundred
// kilobytes so that it is cut into pieces, and added in two parts joined by a
// space, as subject and body are. Also the mail text shown in records: it is
// left as it is by the record's own escaping and holds no control character.
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "log/visible_text.h"
#include "text/lowered_search.h"
#include "text/unicode.h"
#include "text/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvane;
  using fuzzing::require;
  std::string_view input = fuzzing::as_text(data, size);
  std::vector<std::string> needles;
  while (needles.size() < 3) {
    const std::size_t nul = input.find('\0');
    if (nul == std::string_view::npos) break;
    needles.emplace_back(input.substr(0, nul));
    input.remove_prefix(nul + 1);
  }
  const std::string shown = mail_text(input, 64);
  require(visible_text(shown) == shown, "mail text is left as it is by the record's escaping");
  require(is_valid_utf8(shown), "mail text is UTF-8");

  std::string body;
  if (!input.empty()) {
    while (body.size() < 200 * 1024) body += input;
  }
  const std::string_view subject = input.substr(0, input.size() / 2);

  LoweredSearch search(needles);
  search.add(subject);
  search.add(" ");
  search.add(body);
  const std::vector<bool> found = search.found();

  const std::string whole = to_lower(std::string(subject) + " " + body);
  for (std::size_t i = 0; i < needles.size(); ++i) {
    require(found[i] == (whole.find(to_lower(needles[i])) != std::string::npos),
            "the pieces find what the whole lower-cased text holds");
  }
  return 0;
}
