#include "storage/attachment_file_name.h"

#include "platform/file_system.h"

namespace orvane {

AttachmentFileName choose_attachment_file_name(const SavedFileNames& names, std::string_view stamp,
                                               std::string_view name, const SaveDirectory& directory,
                                               const std::optional<std::string>& payload) {
  AttachmentFileName chosen;
  const bool has_bytes = payload && !payload->empty();
  chosen.file_name =
      names.choose(stamp, name, directory.file_system_path(), [&](const std::string& candidate) {
        const SaveDirectory path = directory.join(candidate);
        chosen.replaces_existing = path.exists();
        if (!chosen.replaces_existing || !has_bytes || file_holds(path.file_system_path(), *payload)) return true;
        if (!chosen.kept) chosen.kept = candidate;
        return false;
      });
  return chosen;
}

}  // namespace orvane
