/*
 * Turns a parsed message into a target directory and a list of parts to save. The directory is
 * settled first, from the filter or else from the body text, and then one pass over the walk tests
 * each part, drops the nameless ones and cleans the names of the rest. Progress goes to the run
 * log as it happens, so the order of the steps is also the order of the log lines.
 */
#include "storage/find_attachments.h"

#include <algorithm>
#include <array>
#include <string_view>

#include <fmt/format.h>

#include "log/run_log.h"
#include "message/body_text.h"
#include "message/header_words.h"
#include "routing/content_mapping.h"
#include "storage/safe_filename.h"

namespace orvane {
namespace {

constexpr std::array<std::string_view, 5> BODY_TYPES = {"text/plain", "text/html", "multipart/mixed",
                                                        "multipart/alternative", "multipart/related"};

// Logs which test found the part to be an attachment; false when none did.
bool looks_like_attachment(const MimePart& part, const std::string& content_type,
                           const std::optional<std::string>& disposition, const std::optional<std::string>& filename) {
  // A substring test, so "attachment" followed by parameters passes as well.
  if (disposition && disposition->find("attachment") != std::string::npos) {
    log_message("通过Content-Disposition检测到附件");
    return true;
  }
  if (filename && !filename->empty()) {
    log_message("通过filename参数检测到附件");
    return true;
  }
  // Reached only when the part has no file name or an empty one; the listed body types are then
  // never taken for attachments.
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
    // A part accepted on its disposition or Content-Type alone has no name to be saved under, so
    // it is left out although its detection is already logged.
    if (!filename || filename->empty()) continue;
    log_message(fmt::format("确认检测到附件: {}", *filename));
    // Decoding must come first: safe_filename turns "?" into "_", which would break an encoded
    // word such as "=?UTF-8?B?...?=". The stored pointer borrows the part from the message.
    attachments.push_back({&part, safe_filename(decode_mime_words(*filename))});
  }
  return attachments;
}

}  // namespace

FoundAttachments find_attachments(const ParsedMessage& message, const ConfigDocument& config,
                                  const std::optional<std::string>& filter_directory) {
  FoundAttachments found;
  const std::string content = get_email_content(message);
  // An empty filter directory counts as none, so the content mapping decides.
  if (filter_directory && !filter_directory->empty()) {
    found.target = filter_directory;
    log_message(fmt::format("使用过滤器指定的保存目录: {}", *found.target));
  } else {
    found.target = get_attachment_directory(content, config);
    log_message(fmt::format("使用内容匹配的保存目录: {}", found.target.value_or("None")));
  }

  log_message("开始检查邮件附件...");
  found.attachments = collect_attachments(message);
  log_message(fmt::format("附件检查完成，共找到 {} 个附件", found.attachments.size()));
  return found;
}

}  // namespace orvane
