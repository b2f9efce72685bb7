#pragma once

#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/filed_index.h"
#include "storage/folder_choice.h"
#include "storage/save_attachment.h"

namespace orvane {

// One attachment to file: its decoded name, not yet made safe, and its bytes.
struct AttachmentFile {
  std::string name;
  PayloadSource payload;
};

// What became of one attachment (in a dry run: what would).
struct FiledAttachment {
  // "{stamp}_{name}"; the safe name alone when none could be chosen.
  std::string file_name;
  // Text form of the file path, as the log shows it.
  std::string path;
  // A file of that name was already there, with these very bytes (or the
  // attachment is empty and writes nothing).
  bool replaces_existing = false;
  // A file under the name asked for (or a lower number) that holds other
  // bytes: it is kept, and this attachment went under the next free number.
  std::optional<std::string> kept;
  // The folder refused the name as too long; file_name is the shorter one.
  bool shortened = false;
  SaveOutcome outcome = SaveOutcome::failed;
  // Why the attachment failed before its write; a failed write logs its
  // own reason.
  std::optional<std::string> failure;
  // For SaveOutcome::duplicate: the text form of the earlier file's path.
  std::optional<std::string> duplicate_of;
};

// Text form of every file saved (or that would be), in order.
std::vector<std::string> saved_paths(const std::vector<FiledAttachment>& files);
// Attachments with bytes that are not (or would not be) on disk.
std::size_t unsaved_count(const std::vector<FiledAttachment>& files);
// Attachments not written because the folder holds their bytes already.
std::size_t duplicate_count(const std::vector<FiledAttachment>& files);

// The part of filing that a run and a dry run do differently: a run makes
// the directory and writes, a dry run plans and records. Each logs its own
// lines.
class AttachmentWriter {
 public:
  virtual ~AttachmentWriter() = default;
  // The save directory for `count` attachments (see choose_save_directory);
  // `subfolder` is the rule's subfolder that `target` ends with, "" for none.
  virtual DirectoryPlan prepare_directory(const std::optional<std::string>& target, std::size_t count,
                                          std::string_view subfolder) = 0;
  // Writes one attachment to `target`, whose name and state `file` holds;
  // `choose_again` names another target when that one cannot be had, and
  // updates `file` to match.
  virtual SaveOutcome write(const PayloadSource& payload, const FiledAttachment& file, const SaveTarget& target,
                            const ChooseAgain& choose_again) = 0;
  // The attachment `name` failed before or outside its write.
  virtual void refused(std::string_view name, const std::exception& error) = 0;
  // The attachment `file` is not written: its bytes are in the folder as
  // `file.duplicate_of` already.
  virtual void skipped_duplicate(const FiledAttachment& file) { static_cast<void>(file); }
  // The closing lines for a message's attachments.
  virtual void report(const std::vector<FiledAttachment>& files) = 0;
  // After the report: makes the message's files last as the writer
  // promises (on the disk, for a run that marks the message); a file that
  // cannot be made so counts as failed.
  virtual void commit(std::vector<FiledAttachment>& files) { static_cast<void>(files); }
};

// Files every attachment as "{stamp}_{name}" in `directory` through
// `writer`: the name made safe and unique within the message, then written.
// A file already there is written over only when it holds the same bytes (a
// retry of the message); one with other bytes is kept and the attachment
// numbered, and so is a file that another writer puts at the name while the
// attachment is written. A failure costs only its own attachment. With
// `index`, an attachment whose bytes the index finds in the folder still is
// not written (SaveOutcome::duplicate), and each file written is recorded
// there, so a later attachment of the same message finds it too.
std::vector<FiledAttachment> save_attachments(const std::vector<AttachmentFile>& attachments,
                                              const SaveDirectory& directory, std::string_view stamp,
                                              AttachmentWriter& writer, FiledIndex* index = nullptr);

}  // namespace orvane
