/*
 * Files a message's attachments one at a time, in order, and keeps one result entry for each. The
 * bytes are taken first, looked up in the index when one is given, and only then is a name chosen
 * and the writer called. The names written are shared across the loop, so a later attachment sees
 * what earlier ones took. An exception while one is handled marks that entry failed.
 */
#include "storage/save_attachments.h"

#include <algorithm>
#include <utility>

#include "storage/file_naming.h"
#include "storage/parked_journal.h"

namespace orvane {

// A duplicate is left out: it is skipped before a name is chosen, so its own path is still empty.
std::vector<std::string> saved_paths(const std::vector<FiledAttachment>& files) {
  std::vector<std::string> paths;
  for (const FiledAttachment& file : files) {
    if (file.outcome == SaveOutcome::saved) paths.push_back(file.path);
  }
  return paths;
}

// Empty and duplicate attachments do not count: saved, empty, failed gives 1.
std::size_t unsaved_count(const std::vector<FiledAttachment>& files) {
  return static_cast<std::size_t>(std::count_if(
      files.begin(), files.end(), [](const FiledAttachment& file) { return file.outcome == SaveOutcome::failed; }));
}

std::size_t duplicate_count(const std::vector<FiledAttachment>& files) {
  return static_cast<std::size_t>(std::count_if(
      files.begin(), files.end(), [](const FiledAttachment& file) { return file.outcome == SaveOutcome::duplicate; }));
}

std::vector<FiledAttachment> save_attachments(const std::vector<AttachmentFile>& attachments,
                                              const SaveDirectory& directory, std::string_view stamp,
                                              AttachmentWriter& writer, FiledIndex* index) {
  std::vector<FiledAttachment> files;
  // A name is taken only by a file really written, so an attachment that
  // failed leaves its name to the next one.
  SavedFileNames names;
  for (const AttachmentFile& attachment : attachments) {
    const std::string name = safe_filename(attachment.name);
    FiledAttachment& file = files.emplace_back();
    try {
      // Taken first: the bytes decide whether a file already under the name
      // is this attachment or another message's.
      std::optional<std::string> payload = attachment.payload();
      const std::string_view bytes = payload ? std::string_view(*payload) : std::string_view();
      std::string digest;
      // For an empty attachment or a null index the digest stays empty, which later also keeps
      // index->record from being called.
      if (index != nullptr && !bytes.empty()) {
        digest = sha256_hex(bytes);
        if (const std::optional<std::string> earlier = index->earlier_file(digest, bytes.size())) {
          file.file_name = name;
          file.outcome = SaveOutcome::duplicate;
          file.duplicate_of = directory.join(*earlier).text();
          writer.skipped_duplicate(file);
          continue;
        }
      }
      const auto choose = [&](std::string_view with_bytes) {
        const AttachmentFileName chosen = choose_attachment_file_name(names, stamp, name, directory, with_bytes);
        file.file_name = chosen.file_name;
        file.replaces_existing = chosen.replaces_existing;
        // A retry runs this again: the first kept file stays reported, while the other fields
        // follow the latest choice.
        if (!file.kept) file.kept = chosen.kept;
        file.shortened = chosen.shortened;
        const SaveDirectory file_path = directory.join(file.file_name);
        file.path = file_path.text();
        return SaveTarget{file_path, file.file_name,
                          chosen.replaces_existing ? Publish::over_same_bytes : Publish::new_name};
      };
      const SaveTarget target = choose(bytes);
      const ChooseAgain choose_again = [&](std::string_view with_bytes, TargetRefusal why) {
        // Without this the next choice would use the same cut and could offer the refused name
        // again.
        if (why == TargetRefusal::too_long) names.shorten(stamp, name, directory.file_system_path());
        return choose(with_bytes);
      };
      // The payload is moved out, so it can be taken only once and `bytes` must not be read
      // afterwards; a retry gets the bytes as an argument instead.
      file.outcome = writer.write([&payload] { return std::move(payload); }, file, target, choose_again);
      if (file.outcome == SaveOutcome::saved) {
        names.record_written(file.file_name);
        if (!digest.empty()) index->record(file.file_name, digest);
      }
    } catch (const std::exception& e) {
      // Still empty when the failure came before a choice, for example from payload().
      if (file.file_name.empty()) file.file_name = name;
      file.outcome = SaveOutcome::failed;
      file.failure = e.what();
      writer.refused(name, e);
    }
  }
  return files;
}

}  // namespace orvane
