/*
 * Picks the file name for one attachment by testing candidates against the folder, and starts over
 * with a shorter form whenever a name is refused as too long.
 */
#include "storage/attachment_file_name.h"

#include "platform/file_system.h"

namespace orvane {

AttachmentFileName choose_attachment_file_name(SavedFileNames& names, std::string_view stamp, std::string_view name,
                                               const SaveDirectory& directory, std::string_view bytes) {
  const std::filesystem::path folder = directory.file_system_path();
  bool shortened = false;
  for (;;) {
    AttachmentFileName chosen;
    chosen.shortened = shortened;
    std::size_t compared = 0;
    try {
      chosen.file_name = names.choose(stamp, name, folder, [&](const std::string& candidate) {
        const std::filesystem::path path = directory.join(candidate).file_system_path();
        const NameLook look = look_at_name(path);
        // Overwritten for each candidate, so in the end it describes the accepted name.
        chosen.replaces_existing = look.state != NameLook::State::absent;
        if (!chosen.replaces_existing) return true;
        if (bytes.empty()) return true;
        // Size is compared first, so only possible matches are read. After four same-size files
        // with other bytes, a fifth is passed over unread.
        if (look.state == NameLook::State::file && look.size == bytes.size() && compared < kMaxNamesakesCompared) {
          ++compared;
          if (file_holds(path, bytes)) return true;
        }
        if (!chosen.kept) chosen.kept = candidate;
        return false;
      });
      return chosen;
    } catch (const NameTooLong&) {
      names.shorten(stamp, name, folder);
      shortened = true;
    }
  }
}

}  // namespace orvane
