#pragma once

#include <optional>
#include <string>

#include "storage/save_directory.h"

namespace orvane {

// Where ensure_directory_exists would put a message's attachments, worked
// out without creating, writing or removing anything.
struct DirectoryPlan {
  enum class Kind {
    local,      // the configured local folder
    network,    // the configured share folder
    backup,     // attachments_backup, for a share that cannot be used
    emergency,  // attachments_emergency, for a local folder that cannot be made
  };
  Kind kind;
  // The directory a run would use, in the text form that its log shows.
  SaveDirectory directory;
  // The directory is already there; otherwise a run would create it.
  bool exists;
  // The share or drive of the configured target can be reached (true for
  // relative and rooted paths, false when no target was configured).
  bool target_reachable;
  // Why a run would fall back from the target; empty when it would not.
  std::string fallback_reason;
};

// Plans the save directory for `target` by the same choices as
// ensure_directory_exists: a share that is missing and cannot be created, or
// whose folder is something else than a folder, leads to the backup folder;
// a local folder that cannot be created (no target, an unknown drive, a file
// in the way) to the emergency folder. A share's write probe is not tried,
// so a share that refuses writes is planned as usable. Throws
// std::runtime_error when not even the emergency folder could be made.
DirectoryPlan plan_save_directory(const std::optional<std::string>& target);

}  // namespace orvane
