/*
 * Plays through a save in log lines only. The directory is planned, each payload is read to tell
 * empty attachments from real ones, and the outcome returned is the one a successful write would
 * give. The writer keeps no state of its own, so the closing report is counted entirely from the
 * list of files it is handed.
 */
#include "storage/dry_run_writer.h"

#include <fmt/format.h>

#include "log/run_log.h"

namespace orvane {

DirectoryPlan DryRunWriter::prepare_directory(const std::optional<std::string>& target, std::size_t,
                                              std::string_view subfolder) {
  DirectoryPlan plan = plan_save_directory(target, subfolder);
  if (!plan.fallback_reason.empty()) {
    log_failure(
        fmt::format("【试运行】无法使用目标目录 ({})，将回退到: {}", plan.fallback_reason, plan.directory.text()));
  }
  log_message(fmt::format("【试运行】将使用的保存目录: {}{}", plan.directory.text(),
                          plan.exists ? "" : " (目录不存在，将创建)"));
  return plan;
}

SaveOutcome DryRunWriter::write(const PayloadSource& payload, const FiledAttachment& file, const SaveTarget&,
                                const ChooseAgain&) {
  // The payload is really read, so an exception from reading it leaves this method just as it
  // would in a run. A missing payload and one of zero bytes are treated alike.
  const std::optional<std::string> bytes = payload();
  const bool empty = !bytes || bytes->empty();
  if (empty) {
    log_message(fmt::format("【试运行】附件 {} 数据为空，不会保存", file.file_name));
    return SaveOutcome::empty;
  }
  if (file.kept) log_message(fmt::format("【试运行】已有内容不同的文件 {}，将保留", *file.kept));
  log_message(fmt::format("【试运行】将保存附件: {}{}", file.path, file.replaces_existing ? " (覆盖已有文件)" : ""));
  // Means "would be saved": no file exists at this point, and neither the target nor choose_again
  // was used.
  return SaveOutcome::saved;
}

void DryRunWriter::refused(std::string_view name, const std::exception& error) {
  log_failure(fmt::format("【试运行】附件 {} 无法保存: {}", name, error.what()));
}

// Needs duplicate_of to be set, as it is dereferenced unchecked.
void DryRunWriter::skipped_duplicate(const FiledAttachment& file) {
  log_message(
      fmt::format("【试运行】附件 {} 与此前保存的文件内容相同，不会保存: {}", file.file_name, *file.duplicate_of));
}

void DryRunWriter::report(const std::vector<FiledAttachment>& files) {
  const std::size_t written = saved_paths(files).size();
  const std::size_t duplicates = duplicate_count(files);
  if (written == 0 && duplicates == 0) {
    log_message("该邮件没有附件");
  } else if (written == 0) {
    log_message(fmt::format("【试运行】不会保存新的附件: {} 个附件与此前保存的文件内容相同", duplicates));
  } else {
    log_message(fmt::format("【试运行】将保存 {} 个附件，未写入任何文件", written));
    // With 3 files to write and 1 duplicate both lines appear; with 0 and 1 only the branch above
    // logs.
    if (duplicates > 0)
      log_message(fmt::format("【试运行】另有 {} 个附件与此前保存的文件内容相同，不会保存", duplicates));
  }
}

}  // namespace orvane
