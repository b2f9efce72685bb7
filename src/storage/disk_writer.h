#pragma once

#include <filesystem>
#include <vector>

#include "config/config_document.h"
#include "platform/file_write.h"
#include "storage/save_attachments.h"

namespace orvane {

// The writer of a run: makes the save directory and writes the files, each
// step logged.
class DiskWriter final : public AttachmentWriter {
 public:
  // `config` (may be null) for the share log-in step. With Flush::to_disk
  // the files are flushed to the disk by commit(), all of a message together:
  // one disk commit per message rather than per file.
  DiskWriter(const ConfigDocument* config, Flush flush) : config_(config), flush_(flush) {}

  DirectoryPlan prepare_directory(const std::optional<std::string>& target, std::size_t count) override;
  SaveOutcome write(const PayloadSource& payload, const FiledAttachment& file, const SaveTarget& target,
                    const ChooseAgain& choose_again) override;
  void refused(std::string_view name, const std::exception& error) override;
  void report(const std::vector<FiledAttachment>& files) override;
  void commit(std::vector<FiledAttachment>& files) override;

 private:
  const ConfigDocument* config_;
  Flush flush_;
  // Files written since the last commit that it must flush.
  std::vector<std::filesystem::path> unflushed_;
};

}  // namespace orvane
