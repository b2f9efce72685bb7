/*
 * Works out what saving a message's attachments would produce and logs each decision without
 * writing anything. The directory is planned once, and only when attachments were found; each
 * attachment is then named, joined to that directory, compared with what is on disk and read to
 * see whether it has bytes. An exception before the loop reaches the caller, while one inside it
 * stays in that file's entry and the loop goes on.
 */
#include "storage/attachment_plan.h"

#include <fmt/format.h>

#include "log/run_log.h"
#include "message/receive_stamp.h"
#include "storage/find_attachments.h"
#include "storage/saved_file_names.h"

namespace orvane {

AttachmentPlan plan_attachments(const ParsedMessage& message, const ConfigDocument& config,
                                const std::optional<std::string>& filter_directory) {
  const FoundAttachments found = find_attachments(message, config, filter_directory);
  AttachmentPlan plan{found.target, std::nullopt, {}};
  if (found.attachments.empty()) {
    log_message("邮件没有附件，不创建目录");
    return plan;
  }

  const DirectoryPlan& directory = plan.directory.emplace(plan_save_directory(found.target));
  if (!directory.fallback_reason.empty()) {
    log_message(fmt::format("【试运行】无法使用目标目录 ({})，将回退到: {}", directory.fallback_reason,
                            directory.directory.text()));
  }
  log_message(fmt::format("【试运行】将使用的保存目录: {}{}", directory.directory.text(),
                          directory.exists ? "" : " (目录不存在，将创建)"));
  const std::string stamp = receive_datetime_prefix(message);

  // Named like the write loop names them: a name is taken only by a file
  // that would really be written.
  SavedFileNames names;
  for (const Attachment& attachment : found.attachments) {
    PlannedFile file;
    try {
      // No usable check is passed, so only names recorded in this plan push the number up, not
      // files on disk. Two attachments "a.pdf" with stamp S become "S_a.pdf" and "S_a (2).pdf"; if
      // the first is empty it is never recorded, and the second gets "S_a.pdf" too.
      file.file_name = names.choose(stamp, attachment.name, directory.directory.file_system_path());
      const SaveDirectory file_path = directory.directory.join(file.file_name);
      file.path = file_path.text();
      file.replaces_existing = file_path.exists();
      const std::optional<std::string> payload = attachment.part->payload();
      file.empty = !payload || payload->empty();
      if (file.empty) {
        log_message(fmt::format("【试运行】附件 {} 数据为空，不会保存", file.file_name));
      } else {
        names.record_written(file.file_name);
        log_message(
            fmt::format("【试运行】将保存附件: {}{}", file.path, file.replaces_existing ? " (覆盖已有文件)" : ""));
      }
    } catch (const std::exception& e) {
      // Still empty when choosing the name itself threw; a later failure keeps the chosen name.
      if (file.file_name.empty()) file.file_name = attachment.name;
      file.failure = e.what();
      log_message(fmt::format("【试运行】附件 {} 无法保存: {}", attachment.name, e.what()));
    }
    plan.files.push_back(std::move(file));
  }
  return plan;
}

}  // namespace orvane
