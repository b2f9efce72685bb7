#include "handling/file_attachments.h"

#include <fmt/format.h>

#include "config/settings.h"
#include "handling/filter_attachments.h"
#include "handling/target_directory.h"
#include "log/run_log.h"
#include "message/find_attachments.h"
#include "message/receive_stamp.h"
#include "storage/disk_writer.h"
#include "storage/filed_index.h"
#include "storage/dry_run_writer.h"

namespace orvane {
namespace {

AttachmentWalk walk_of(const Settings& settings) {
  const KeyValues& keys = settings.keys();
  return {.skip_embedded_images = keys.flag(kSkipEmbeddedImagesKey),
          .open_winmail = keys.flag(kOpenWinmailKey),
          .save_attached_messages = keys.flag(kSaveAttachedMessagesKey)};
}

AttachmentFiling file_with(AttachmentWriter& writer, const ParsedMessage& message, std::string_view body,
                           const Settings& settings, const std::optional<std::string>& filter_directory,
                           const FilterRule* rule, AttachmentAction action) {
  AttachmentFiling filing{choose_target_directory(filter_directory, body, settings), std::nullopt, {}, {}};
  FoundAttachments found = find_attachments(message, walk_of(settings));
  const std::size_t before_filter = found.attachments.size();
  if (rule != nullptr) filter_attachments(found, rule->attachment_filter());
  filing.skipped = std::move(found.skipped);
  if (found.attachments.empty() && before_filter > 0) {
    // Matched all the same: the message is marked as a match is, and its
    // attachments were judged, not lost.
    log_message(fmt::format("{} 个附件都被附件过滤条件跳过，保存 0 个文件，不创建目录", before_filter));
    return filing;
  }
  std::optional<FiledIndex> index;
  if (found.attachments.empty()) {
    log_message("邮件没有附件，不创建目录");
  } else {
    // The subfolder needs the stamp before the folder is made; without one
    // the stamp is taken where it always was, so the log reads as before.
    std::optional<std::string> stamp;
    SubfolderTarget where{filing.target, {}};
    if (rule != nullptr && rule->subfolder) {
      stamp = receive_datetime_prefix(message);
      where = with_subfolder(filing.target, *rule->subfolder, *stamp, message.root().header("From").value_or(""));
    }
    const DirectoryPlan& directory =
        filing.directory.emplace(writer.prepare_directory(where.target, found.attachments.size(), where.subfolder));
    if (!stamp) stamp = receive_datetime_prefix(message);
    // A fallback folder is not the folder the bytes belong in: nothing is
    // skipped or remembered there, so a later copy is filed again (at worst
    // twice, never lost).
    const bool in_target =
        directory.kind == DirectoryPlan::Kind::local || directory.kind == DirectoryPlan::Kind::network;
    if (in_target && settings.skip_duplicates(rule)) index = FiledIndex::open(directory.directory);
    std::vector<AttachmentFile> files;
    files.reserve(found.attachments.size());
    for (Attachment& attachment : found.attachments) {
      files.push_back({std::move(attachment.name), std::move(attachment.payload)});
    }
    filing.files = save_attachments(files, directory.directory, *stamp, writer, index ? &*index : nullptr);
  }
  writer.report(filing.files);
  writer.commit(filing.files);
  if (index && action == AttachmentAction::save) index->save();
  return filing;
}

}  // namespace

AttachmentFiling file_attachments(const ParsedMessage& message, std::string_view body, const Settings& settings,
                                  const std::optional<std::string>& filter_directory, AttachmentAction action,
                                  const std::vector<std::string>& body_failures, const FilterRule* rule) {
  for (const std::string& line : body_failures) log_failure(line);
  if (action == AttachmentAction::plan) {
    DryRunWriter writer;
    return file_with(writer, message, body, settings, filter_directory, rule, action);
  }
  // The files must be on the disk before the message is marked as seen, or a
  // crash of the machine after the mark would lose them for good. A matched
  // message is marked only with mark_as_read; without it the message stays
  // unseen and the next run writes its files again, so the disk commit (most
  // of the time of a small attachment) buys nothing. With it, the files of
  // the message are flushed together once all are written.
  DiskWriter writer(settings.counts_as_true(), settings.mark_as_read() ? Flush::to_disk : Flush::by_system);
  return file_with(writer, message, body, settings, filter_directory, rule, action);
}

}  // namespace orvane
