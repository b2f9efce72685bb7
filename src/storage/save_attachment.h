#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_write.h"
#include "storage/save_directory.h"

namespace orvane {

enum class SaveOutcome {
  saved,   // a non-empty file is at the path
  empty,   // nothing to write: no payload, or no bytes in it
  failed,  // there were bytes, and they are not on disk
};

// The payload of an attachment, taken once, when needed; nullopt for a part
// without bytes of its own.
using PayloadSource = std::function<std::optional<std::string>()>;

// Writes the payload of one attachment to `file_path` and confirms a
// non-empty file there; `file_name` ("{stamp}_{name}") names it in the log.
// An empty payload or a part without bytes writes nothing and leaves an
// earlier file as it was. The file is replaced only by a complete write.
// `flush` says whether the file must be on the disk when this returns (see
// Flush). Never fails outward: every failure is one log line (the console
// interrupt passes).
SaveOutcome save_attachment(const PayloadSource& payload, const SaveDirectory& file_path, std::string_view file_name,
                            Flush flush = Flush::to_disk);

}  // namespace orvane
