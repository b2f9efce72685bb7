#include "message/find_attachments.h"

#include <algorithm>
#include <array>
#include <string_view>

#include <fmt/format.h>

#include "log/run_log.h"
#include "log/visible_text.h"
#include "message/header_words.h"

namespace orvane {
namespace {

constexpr std::array<std::string_view, 5> kBodyTypes = {"text/plain", "text/html", "multipart/mixed",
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
  const bool body_type = std::find(kBodyTypes.begin(), kBodyTypes.end(), content_type) != kBodyTypes.end();
  if (!body_type && part.header("Content-Type").value_or("").find("name=") != std::string_view::npos) {
    log_message("通过Content-Type检测到可能的附件");
    return true;
  }
  return false;
}

}  // namespace

std::vector<Attachment> find_attachments(const ParsedMessage& message) {
  log_message("开始检查邮件附件...");
  std::vector<Attachment> attachments;
  for (const MimePart& part : message.walk()) {
    const std::string content_type = part.content_type();
    const std::optional<std::string> disposition = part.disposition();
    const std::optional<std::string> filename = part.filename();
    log_message(fmt::format("检查邮件部分 - Content-Type: {}, Content-Disposition: {}, Filename: {}",
                            mail_text(content_type), mail_text(disposition.value_or("None")),
                            mail_text(filename.value_or("None"))));
    if (!looks_like_attachment(part, content_type, disposition, filename)) continue;
    if (!filename || filename->empty()) continue;
    log_message(fmt::format("确认检测到附件: {}", mail_text(*filename)));
    attachments.push_back({&part, decode_mime_words(*filename)});
  }
  log_message(fmt::format("附件检查完成，共找到 {} 个附件", attachments.size()));
  return attachments;
}

}  // namespace orvane
