// The IMAP reply reader fed the input as the server's bytes, literals
// included. The same bytes are read three ways: as fast as the reader asks,
// dribbled in pieces of 1 to 7 bytes, and with small limits. Cutting must not
// change what is read, and limits may only stop it earlier. Each text is also
// made into the excerpt that log lines show of a server's words.
//
// scripts/fuzz runs this target with a 64 MB ceiling on any one allocation:
// inputs stay far below it, so only a reader that reserves what a server
// merely declares ("{4000000000}") goes over.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "text/utf8.h"
#include "mailbox/imap_syntax.h"
#include "mailbox/mailbox_error.h"
#include "mailbox/reply_reader.h"

namespace orvane {
namespace {

using fuzzing::require;

struct Reading {
  std::vector<ServerResponse> responses;
  bool failed = false;  // MailboxError; otherwise the server closed between responses
};

// Every byte the reader keeps came from the server, and the split around
// literals is whole.
void require_well_formed(const ServerResponse& response) {
  require(response.texts.size() == response.literals.size() + 1, "one text more than literals");
  for (const std::string& text : response.texts) {
    require(text.find('\n') == std::string::npos, "texts hold no line ends");
    const std::string excerpt = server_text_excerpt(text);
    require(is_valid_utf8(excerpt), "an excerpt is UTF-8");
    require(excerpt.size() <= 300 + std::string_view("…").size(), "an excerpt is short");
    require(std::none_of(excerpt.begin(), excerpt.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }),
            "an excerpt holds no control characters");
  }
}

Reading read_all(std::string_view stream, std::size_t (*piece)(std::size_t call, std::size_t asked),
                 ReplyLimits limits = {}, std::size_t responses_per_reply = 0) {
  std::size_t offset = 0;
  std::size_t calls = 0;
  ReplyReader reader(
      [&](char* data, std::size_t size) {
        const std::size_t n = std::min({piece(calls++, size), size, stream.size() - offset});
        std::copy_n(stream.data() + offset, n, data);
        offset += n;
        return n;
      },
      limits);
  Reading reading;
  std::size_t kept = 0;
  try {
    while (std::optional<ServerResponse> response = reader.read()) {
      require_well_formed(*response);
      for (const std::string& text : response->texts) kept += text.size();
      for (const std::string& literal : response->literals) kept += literal.size();
      require(kept <= stream.size(), "the reader keeps no more than it received");
      reading.responses.push_back(std::move(*response));
      if (responses_per_reply != 0 && reading.responses.size() % responses_per_reply == 0) reader.begin_reply();
    }
  } catch (const MailboxError&) {
    reading.failed = true;
  }
  return reading;
}

bool same_response(const ServerResponse& a, const ServerResponse& b) {
  return a.texts == b.texts && a.literals == b.literals;
}

}  // namespace
}  // namespace orvane

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvane;
  const std::string_view stream = fuzzing::as_text(data, size);

  const Reading whole = read_all(stream, [](std::size_t, std::size_t asked) { return asked; });
  const Reading dribbled = read_all(stream, [](std::size_t call, std::size_t) { return call % 7 + 1; });
  require(whole.failed == dribbled.failed, "the cut of the bytes does not change the outcome");
  require(std::equal(whole.responses.begin(), whole.responses.end(), dribbled.responses.begin(),
                     dribbled.responses.end(), same_response),
          "the cut of the bytes does not change the responses");

  const Reading limited = read_all(
      stream, [](std::size_t, std::size_t asked) { return asked; }, ReplyLimits{64, 4096}, 3);
  require(limited.responses.size() <= whole.responses.size(), "limits only stop the reading earlier");
  require(std::equal(limited.responses.begin(), limited.responses.end(), whole.responses.begin(), same_response),
          "limits do not change what is read before them");
  return 0;
}
