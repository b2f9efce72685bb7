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
  // Not written: the folder holds a file of these very bytes, filed by an
  // earlier message or pass (see filed_index.h).
  duplicate,
};

// The payload of an attachment, taken once, when needed; nullopt for a part
// without bytes of its own.
using PayloadSource = std::function<std::optional<std::string>()>;

// Where one attachment goes, as the choice of its name settled it.
struct SaveTarget {
  SaveDirectory file_path;
  // "{stamp}_{name}", as the log names the file.
  std::string file_name;
  // new_name where nothing stood; over_same_bytes where a file of the
  // attachment's very bytes stands.
  Publish how = Publish::new_name;
};

// Why a target could not be had.
enum class TargetRefusal {
  taken,     // another writer put a file there meanwhile (or changed it)
  too_long,  // the folder refused the name as too long
};

// Asked for another target, in the same folder, when one cannot be had; gets
// the attachment's bytes. Throws when there is none.
using ChooseAgain = std::function<SaveTarget(std::string_view bytes, TargetRefusal why)>;

// Writes the payload of one attachment to `target` and confirms a non-empty
// file there. An empty payload or a part without bytes writes nothing and
// leaves an earlier file as it was. The file is written under a temporary
// name and then given its name without replacing anything but a file of the
// same bytes; when that name cannot be had, `choose_again` (if given) names
// another, and the line of the name actually used follows. `flush` says
// whether the file must be on the disk when this returns (see Flush). Never
// fails outward: every failure is one log line (the console interrupt
// passes).
SaveOutcome save_attachment(const PayloadSource& payload, const SaveTarget& target, Flush flush = Flush::to_disk,
                            const ChooseAgain& choose_again = {});

// The same for a new file `file_name` at `file_path`, which fails when a file
// is there.
SaveOutcome save_attachment(const PayloadSource& payload, const SaveDirectory& file_path, std::string_view file_name,
                            Flush flush = Flush::to_disk);

}  // namespace orvane
