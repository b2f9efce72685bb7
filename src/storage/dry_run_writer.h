#pragma once

#include "storage/save_attachments.h"

namespace orvane {

// The writer of a dry run: plans the save directory (plan_save_directory)
// and records what each write would do, creating, writing and removing
// nothing. Its lines are marked 【试运行】.
class DryRunWriter final : public AttachmentWriter {
 public:
  DirectoryPlan prepare_directory(const std::optional<std::string>& target, std::size_t count,
                                  std::string_view subfolder) override;
  SaveOutcome write(const PayloadSource& payload, const FiledAttachment& file, const SaveTarget& target,
                    const ChooseAgain& choose_again) override;
  void refused(std::string_view name, const std::exception& error) override;
  void skipped_duplicate(const FiledAttachment& file) override;
  void report(const std::vector<FiledAttachment>& files) override;
};

}  // namespace orvane
