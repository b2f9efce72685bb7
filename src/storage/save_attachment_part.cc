#include "storage/save_attachment.h"

namespace orvane {

// Kept apart from save_attachment_payload so that code writing plain bytes
// does not link the MIME parser.
SaveOutcome save_attachment(const MimePart& part, const SaveDirectory& file_path, std::string_view file_name,
                            Flush flush) {
  return save_attachment_payload([&part] { return part.payload(); }, file_path, file_name, flush);
}

}  // namespace orvane
