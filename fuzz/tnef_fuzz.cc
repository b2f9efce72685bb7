// The TNEF reader on the input as the payload of a winmail.dat: a damaged
// stream is refused with TnefError and nothing else, and a stream read costs
// no more than its size (every file's bytes come from the input).
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "mime/tnef_reader.h"
#include "text/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvane;
  using fuzzing::require;
  try {
    const TnefContents contents = read_tnef(fuzzing::as_text(data, size));
    require(contents.attachments.size() + contents.skipped.size() <= kMaxTnefAttachments,
            "the attachment count is bounded");
    std::size_t total = 0;
    for (const TnefAttachment& attachment : contents.attachments) {
      total += attachment.data.size();
      if (attachment.name) {
        require(!attachment.name->empty(), "a name is absent rather than empty");
        require(is_valid_utf8(*attachment.name), "a name is UTF-8");
      }
      if (attachment.mime_type) require(is_valid_utf8(*attachment.mime_type), "a MIME type is UTF-8");
    }
    require(total <= size, "the files together are no larger than the stream");
  } catch (const TnefError&) {
  }
  return 0;
}
