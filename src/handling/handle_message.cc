#include "handling/handle_message.h"

#include <fmt/format.h>

#include "log/run_log.h"
#include "log/visible_text.h"
#include "message/body_text.h"
#include "message/header_words.h"
#include "mime/parsed_message.h"
#include "platform/console.h"
#include "routing/filter_rules.h"

namespace orvane {
namespace {

const std::string kBodyHeader = std::string(40, '=') + " 邮件内容 " + std::string(40, '=');
const std::string kBodyFooter(90, '=');

}  // namespace

HandledMessage handle_message(std::string bytes, const Settings& settings, AttachmentAction action) {
  const ParsedMessage message = ParsedMessage::parse(std::move(bytes));
  const MimePart& root = message.root();

  // A missing header stands in as its default text everywhere, the filter
  // check included; a present but empty one stays empty.
  const std::string subject = decode_mime_words(root.header("Subject").value_or("无主题"));
  const std::string sender = decode_mime_words(root.header("From").value_or("未知发件人"));
  log_message(fmt::format("邮件主题: {}", mail_text(subject)));
  log_message(fmt::format("发件人: {}", mail_text(sender)));

  std::vector<std::string> body_failures;
  const std::string body = get_email_content(message, &body_failures);
  if (body.empty()) {
    log_message("邮件内容为空或无法解析");
  } else {
    // The body itself never goes to the log.
    log_message(kBodyHeader);
    log_message(kBodyFooter);
  }

  // Ctrl+C while the message was read: it is neither judged nor filed.
  throw_if_interrupted();
  const FilterVerdict verdict = check_email_filter(sender, subject, body, settings);
  HandledMessage handled{.subject = subject,
                         .sender = sender,
                         .matched = verdict.matched,
                         .directory = verdict.directory,
                         .rule_index = verdict.rule_index,
                         .keyword = verdict.keyword,
                         .attachments = {}};
  if (!verdict.matched) {
    log_message("邮件不符合过滤条件，跳过附件保存");
    return handled;
  }

  log_message(fmt::format("邮件符合过滤条件，将保存到: {}", verdict.directory.value_or("None")));
  throw_if_interrupted();
  handled.attachments =
      file_attachments(message, body, settings, verdict.directory, action, body_failures, verdict.rule);
  return handled;
}

}  // namespace orvane
