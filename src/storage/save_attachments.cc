#include "storage/save_attachments.h"

#include <fmt/format.h>

#include "config/config_document.h"
#include "log/run_log.h"
#include "message/receive_stamp.h"
#include "storage/ensure_directory.h"
#include "storage/find_attachments.h"
#include "storage/save_attachment.h"
#include "storage/saved_file_names.h"

namespace orvane {

SavedAttachments save_attachments(const ParsedMessage& message, const ConfigDocument& config,
                                  const std::optional<std::string>& filter_directory) {
  const FoundAttachments found = find_attachments(message, config, filter_directory);
  if (found.attachments.empty()) {
    log_message("邮件没有附件，不创建目录");
    return {};
  }

  log_message(fmt::format("发现 {} 个附件，开始创建保存目录", found.attachments.size()));
  const SaveDirectory directory = ensure_directory_exists(found.target, &config);
  log_message(fmt::format("最终使用的保存目录: {}", directory.text()));
  const std::string stamp = receive_datetime_prefix(message);
  // The files must be on the disk before the message is marked as seen, or a
  // crash of the machine after the mark would lose them for good. A matched
  // message is marked only with mark_as_read; without it the message stays
  // unseen and the next run writes its files again, so the disk commit per
  // file (most of the time of a small attachment) buys nothing.
  const Flush flush = config_flag(config, "mark_as_read", false) ? Flush::to_disk : Flush::by_system;

  SavedAttachments saved;
  SavedFileNames names;
  for (const Attachment& attachment : found.attachments) {
    try {
      const std::string file_name = names.choose(stamp, attachment.name, directory.file_system_path());
      const SaveDirectory file_path = directory.join(file_name);
      if (file_path.exists()) log_message(fmt::format("附件已存在，覆盖保存以更新修改时间: {}", file_name));
      switch (save_attachment(*attachment.part, file_path, file_name, flush)) {
        case SaveOutcome::saved:
          names.record_written(file_name);
          saved.paths.push_back(file_path.text());
          break;
        case SaveOutcome::empty:
          break;
        case SaveOutcome::failed:
          ++saved.failed;
          break;
      }
    } catch (const std::exception& e) {
      log_message(fmt::format("保存附件失败 {}: {}", attachment.name, e.what()));
      ++saved.failed;
    }
  }
  return saved;
}

}  // namespace orvane
