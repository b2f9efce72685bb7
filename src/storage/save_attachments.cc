#include "storage/save_attachments.h"

#include <algorithm>

#include "storage/safe_filename.h"
#include "storage/saved_file_names.h"

namespace orvane {

std::vector<std::string> saved_paths(const std::vector<FiledAttachment>& files) {
  std::vector<std::string> paths;
  for (const FiledAttachment& file : files) {
    if (file.outcome == SaveOutcome::saved) paths.push_back(file.path);
  }
  return paths;
}

std::size_t unsaved_count(const std::vector<FiledAttachment>& files) {
  return static_cast<std::size_t>(std::count_if(
      files.begin(), files.end(), [](const FiledAttachment& file) { return file.outcome == SaveOutcome::failed; }));
}

std::vector<FiledAttachment> save_attachments(const std::vector<AttachmentFile>& attachments,
                                              const SaveDirectory& directory, std::string_view stamp,
                                              AttachmentWriter& writer) {
  std::vector<FiledAttachment> files;
  // A name is taken only by a file really written, so an attachment that
  // failed leaves its name to the next one.
  SavedFileNames names;
  for (const AttachmentFile& attachment : attachments) {
    const std::string name = safe_filename(attachment.name);
    FiledAttachment& file = files.emplace_back();
    try {
      file.file_name = names.choose(stamp, name, directory.file_system_path());
      const SaveDirectory file_path = directory.join(file.file_name);
      file.path = file_path.text();
      file.replaces_existing = file_path.exists();
      file.outcome = writer.write(attachment.payload, file, file_path);
      if (file.outcome == SaveOutcome::saved) names.record_written(file.file_name);
    } catch (const std::exception& e) {
      if (file.file_name.empty()) file.file_name = name;
      file.outcome = SaveOutcome::failed;
      file.failure = e.what();
      writer.refused(name, e);
    }
  }
  return files;
}

}  // namespace orvane
