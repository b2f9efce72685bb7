#include "storage/save_attachments.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "log/run_log.h"
#include "message/body_text.h"
#include "message/header_words.h"
#include "message/receive_stamp.h"
#include "routing/content_mapping.h"
#include "storage/ensure_directory.h"
#include "storage/safe_filename.h"
#include "storage/save_attachment.h"
#include "storage/saved_file_names.h"

namespace orvane {
namespace {

struct Attachment {
  const MimePart* part;
  std::string name;  // decoded and sanitised, without the stamp
};

constexpr std::array<std::string_view, 5> BODY_TYPES = {"text/plain", "text/html", "multipart/mixed",
                                                       "multipart/alternative", "multipart/related"};

// Logs which test found the part to be an attachment; false when none did.
bool looks_like_attachment(const MimePart& part, const std::string& content_type,
                           const std::optional<std::string>& disposition, const std::optional<std::string>& filename) {
  if (disposition && disposition->find("attachment") != std::string::npos) {
    log_message("通过Content-Disposition检测到附件");
    return true;
  }
  if (filename && !filename->empty()) {
    log_message("通过filename参数检测到附件");
    return true;
  }
  const bool body_type = std::find(BODY_TYPES.begin(), BODY_TYPES.end(), content_type) != BODY_TYPES.end();
  if (!body_type && part.header("Content-Type").value_or("").find("name=") != std::string_view::npos) {
    log_message("通过Content-Type检测到可能的附件");
    return true;
  }
  return false;
}

// Every part that carries a file name and passes one of the tests, in walk
// order. A name that cannot be decoded lets its failure through.
std::vector<Attachment> collect_attachments(const ParsedMessage& message) {
  std::vector<Attachment> attachments;
  for (const MimePart& part : message.walk()) {
    const std::string content_type = part.content_type();
    const std::optional<std::string> disposition = part.disposition();
    const std::optional<std::string> filename = part.filename();
    log_message(fmt::format("检查邮件部分 - Content-Type: {}, Content-Disposition: {}, Filename: {}", content_type,
                            disposition.value_or("None"), filename.value_or("None")));
    if (!looks_like_attachment(part, content_type, disposition, filename)) continue;
    if (!filename || filename->empty()) continue;
    log_message(fmt::format("确认检测到附件: {}", *filename));
    attachments.push_back({&part, safe_filename(decode_mime_words(*filename))});
  }
  return attachments;
}

}  // namespace

SavedAttachments save_attachments(const ParsedMessage& message, const ConfigDocument& config,
                                  const std::optional<std::string>& filter_directory) {
  const std::string content = get_email_content(message);
  std::optional<std::string> target;
  if (filter_directory && !filter_directory->empty()) {
    target = filter_directory;
    log_message(fmt::format("使用过滤器指定的保存目录: {}", *target));
  } else {
    target = get_attachment_directory(content, config);
    log_message(fmt::format("使用内容匹配的保存目录: {}", target.value_or("None")));
  }

  log_message("开始检查邮件附件...");
  const std::vector<Attachment> attachments = collect_attachments(message);
  log_message(fmt::format("附件检查完成，共找到 {} 个附件", attachments.size()));
  if (attachments.empty()) {
    log_message("邮件没有附件，不创建目录");
    return {};
  }

  log_message(fmt::format("发现 {} 个附件，开始创建保存目录", attachments.size()));
  const SaveDirectory directory = ensure_directory_exists(target, &config);
  log_message(fmt::format("最终使用的保存目录: {}", directory.text()));
  const std::string stamp = receive_datetime_prefix(message);

  SavedAttachments saved;
  SavedFileNames names;
  for (const Attachment& attachment : attachments) {
    try {
      const std::string file_name = names.choose(stamp, attachment.name, directory.file_system_path());
      const SaveDirectory file_path = directory.join(file_name);
      if (file_path.exists()) log_message(fmt::format("附件已存在，覆盖保存以更新修改时间: {}", file_name));
      switch (save_attachment(*attachment.part, file_path, file_name)) {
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
