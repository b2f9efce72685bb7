// decode_mime_words on the input as a raw header value: RFC 2047 encoded
// words in any charset, B and Q encodings, folds and 8-bit bytes.
#include <algorithm>
#include <string>

#include "fuzz_support.h"
#include "message/header_words.h"
#include "text/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvane;
  const std::string_view raw = fuzzing::as_text(data, size);
  // Never fails, a malformed encoded word included.
  const std::string text = decode_mime_words(raw);
  fuzzing::require(is_valid_utf8(text), "decoded header text is UTF-8");
  const bool ascii = std::all_of(raw.begin(), raw.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii && raw.find("=?") == std::string_view::npos) {
    fuzzing::require(text == raw, "a value without encoded words stays as it is");
  }
  return 0;
}
