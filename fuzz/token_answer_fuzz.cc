// A token endpoint's answer, as read_token_answer reads it under each status
// a provider sends, and as the outside JSON reader takes it. Nothing may
// crash or recurse without bound (the input may nest 100,000 deep), a grant
// must be usable, and a failure's text must quote nothing of a non-JSON
// answer: the fuzzer's bytes stand in for a form a login page echoes.
#include <stdexcept>
#include <string>

#include "auth/outside_json.h"
#include "auth/token_answer.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvane;
  const std::string_view body = fuzzing::as_text(data, size);
  bool json = true;
  try {
    const nlohmann::json value = parse_outside_json(body);
    (void)outside_json_summary(value);
  } catch (const OutsideJsonError&) {
    json = false;
  }
  for (const int status : {200, 400, 401}) {
    try {
      const TokenGrant grant = read_token_answer(status, body, "text/html");
      fuzzing::require(status == 200, "only a 200 answer gives a grant");
      fuzzing::require(!grant.access_token.empty(), "a grant has an access token");
      fuzzing::require(grant.expires_in.count() > 0 && grant.expires_in <= kLongestTokenLife,
                       "a grant's life is positive and capped");
    } catch (const std::runtime_error& e) {
      const std::string_view text = e.what();
      // A body of a few distinct bytes could occur in the fixed wording by
      // chance, and so could a longer one copied from it: what the answer
      // says of a body of the same length that holds none of these bytes is
      // the wording alone.
      if (!json && body.size() >= 16 && text.find(body) != std::string_view::npos) {
        std::string wording;
        try {
          (void)read_token_answer(status, std::string(body.size(), '\x01'), "text/html");
        } catch (const std::runtime_error& neutral) {
          wording = neutral.what();
        }
        fuzzing::require(wording.find(body) != std::string::npos, "the body is not quoted");
      }
    }
  }
  return 0;
}
