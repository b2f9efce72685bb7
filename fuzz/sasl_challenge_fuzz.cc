// The challenge a server sends with a refused OAuth2 login, decoded, as the
// failure line shows it. Nothing may crash or recurse without bound (the
// input may nest 100,000 deep), and the text shown stays within a bound of
// what came: ten members, each value cut.
#include <string>

#include "fuzz_support.h"
#include "mailbox/bearer_challenge.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvane;
  const std::string_view decoded = fuzzing::as_text(data, size);
  const std::string shown = bearer_challenge_text(decoded);
  fuzzing::require(shown.size() <= 2 * decoded.size() + 1024, "the text shown is bounded by the challenge");
  return 0;
}
