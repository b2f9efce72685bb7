#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_write.h"
#include "storage/parked_journal.h"
#include "storage/save_attachments.h"

namespace orvane {

// The writer of a run: makes the save directory and writes the files, each
// step logged. Files that go to a fallback folder because their target could
// not be used are recorded in that folder's journal of parked attachments,
// once they are on the disk (see parked_journal.h).
class DiskWriter final : public AttachmentWriter {
 public:
  // `log_share_login`: see make_save_directory. With Flush::to_disk the
  // files are flushed to the disk by commit(), all of a message together:
  // one disk commit per message rather than per file.
  DiskWriter(bool log_share_login, Flush flush) : log_share_login_(log_share_login), flush_(flush) {}

  DirectoryPlan prepare_directory(const std::optional<std::string>& target, std::size_t count,
                                  std::string_view subfolder) override;
  SaveOutcome write(const PayloadSource& payload, const FiledAttachment& file, const SaveTarget& target,
                    const ChooseAgain& choose_again) override;
  void refused(std::string_view name, const std::exception& error) override;
  void skipped_duplicate(const FiledAttachment& file) override;
  void report(const std::vector<FiledAttachment>& files) override;
  void commit(std::vector<FiledAttachment>& files) override;

 private:
  bool log_share_login_;
  Flush flush_;
  // Files written since the last commit that it must flush.
  std::vector<std::filesystem::path> unflushed_;
  // The target that the prepared directory parks attachments for, and the
  // fallback folder they are parked in.
  std::optional<std::string> parked_for_;
  std::filesystem::path parking_folder_;
  // Where below parking_folder_ the prepared directory lies: the rule's
  // subfolder, "" for none.
  std::string parked_subfolder_;
  // Attachments parked since the last commit, with their files.
  std::vector<ParkedEntry> parked_;
  std::vector<std::filesystem::path> parked_files_;
};

}  // namespace orvane
