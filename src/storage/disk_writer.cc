/*
 * Saves the attachments of one message at a time and makes them last. prepare_directory() fixes
 * the folder and whether files are parked for another target, write() saves each file and queues
 * its path and journal entry, and commit() flushes the queued files and then writes the journal.
 * The queues and the parking fields are shared between these calls, so a message must be committed
 * before the next directory is prepared.
 */
#include "storage/disk_writer.h"

#include <utility>

#include <fmt/format.h>

#include "log/run_log.h"
#include "platform/path.h"
#include "storage/folder_choice.h"

namespace orvane {

DirectoryPlan DiskWriter::prepare_directory(const std::optional<std::string>& target, std::size_t count,
                                            std::string_view subfolder) {
  log_message(fmt::format("发现 {} 个附件，开始创建保存目录", count));
  DirectoryPlan plan = make_save_directory(target, log_share_login_, subfolder);
  log_message(fmt::format("最终使用的保存目录: {}", plan.directory.text()));
  // When this is set, write() makes a journal entry for each file it saves; commit() only reads it
  // to name the target in a failure line.
  parked_for_ = parked_target(plan, target);
  // The journal lives in the fallback folder itself, whatever subfolder the
  // files went to, since delivery looks for it there.
  parking_folder_ =
      subfolder.empty() ? plan.directory.file_system_path() : path_from_utf8(fallback_folder_name(plan.kind));
  parked_subfolder_ = subfolder;
  return plan;
}

SaveOutcome DiskWriter::write(const PayloadSource& payload, const FiledAttachment& file, const SaveTarget& target,
                              const ChooseAgain& choose_again) {
  if (file.shortened) log_message(fmt::format("文件名过长，改用较短的文件名: {}", file.file_name));
  if (file.kept) {
    log_message(fmt::format("附件已存在且内容不同，保留原文件 {}，附件另存为: {}", *file.kept, file.file_name));
  }
  if (file.replaces_existing) log_message(fmt::format("附件已存在，覆盖保存以更新修改时间: {}", file.file_name));
  SaveTarget used = target;
  // If save_attachment asks for another target, the answer is remembered in `used`, so that the
  // flush and the journal get the path really written and not the first choice.
  const ChooseAgain noting = [&](std::string_view bytes, TargetRefusal why) {
    used = choose_again(bytes, why);
    return used;
  };
  std::optional<ParkedEntry> parked;
  // Size and hash are taken from the very bytes handed to the save, so the payload is not read
  // again for the journal. The file name stays empty until the save is over, because `noting` may
  // still change it. This wrapper dereferences parked_for_ and is therefore passed only when that
  // is set.
  const PayloadSource recording = [&] {
    std::optional<std::string> bytes = payload();
    if (bytes) parked = ParkedEntry{*parked_for_, {}, bytes->size(), sha256_hex(*bytes), parked_subfolder_};
    return bytes;
  };
  const SaveOutcome outcome = save_attachment(parked_for_ ? recording : payload, target, Flush::by_system, noting);
  // Any other outcome queues nothing, so commit() neither flushes nor journals that file.
  if (outcome != SaveOutcome::saved) return outcome;
  if (flush_ == Flush::to_disk) unflushed_.push_back(used.file_path.file_system_path());
  if (parked) {
    parked->file = used.file_name;
    parked_.push_back(std::move(*parked));
    parked_files_.push_back(used.file_path.file_system_path());
  }
  return outcome;
}

void DiskWriter::refused(std::string_view name, const std::exception& error) {
  log_failure(fmt::format("保存附件失败 {}: {}", name, error.what()));
}

void DiskWriter::skipped_duplicate(const FiledAttachment& file) {
  log_message(fmt::format("附件 {} 与此前保存的文件内容相同，不再保存: {}", file.file_name, *file.duplicate_of));
}

void DiskWriter::report(const std::vector<FiledAttachment>& files) {
  const std::vector<std::string> paths = saved_paths(files);
  const std::size_t duplicates = duplicate_count(files);
  if (paths.empty()) {
    log_message(duplicates == 0 ? std::string("该邮件没有附件")
                                : fmt::format("没有保存新的附件: {} 个附件与此前保存的文件内容相同", duplicates));
    return;
  }
  log_message(fmt::format("成功保存 {} 个附件", paths.size()));
  for (const std::string& path : paths) log_message(fmt::format("  - {}", path));
  if (duplicates > 0) log_message(fmt::format("另有 {} 个附件与此前保存的文件内容相同，未再保存", duplicates));
}

void DiskWriter::commit(std::vector<FiledAttachment>& files) {
  // The queues are emptied before anything can fail, so a failed flush does not carry this
  // message's entries over into the next one.
  std::vector<std::filesystem::path> unflushed = std::exchange(unflushed_, {});
  const std::vector<ParkedEntry> parked = std::exchange(parked_, {});
  // A journal line must never name a file that a crash could still undo.
  if (flush_ != Flush::to_disk) {
    // Without Flush::to_disk only parked files are flushed: of a message whose three files were
    // saved to its own target none is, while three parked files all are.
    for (std::filesystem::path& file : std::exchange(parked_files_, {})) unflushed.push_back(std::move(file));
  }
  // With Flush::to_disk the parked files are already in `unflushed`, so this second list is just
  // dropped.
  parked_files_.clear();
  if (unflushed.empty()) return;
  try {
    flush_to_disk(unflushed);
  } catch (const std::exception& e) {
    // Written but perhaps not lasting: the message must stay unseen, so that
    // the next run writes them again.
    log_failure(fmt::format("附件未能写入磁盘: {}", e.what()));
    for (FiledAttachment& file : files) {
      if (file.outcome != SaveOutcome::saved) continue;
      file.outcome = SaveOutcome::failed;
      file.failure = e.what();
    }
    // Leaves before the journal is written: files now marked failed must not be listed as parked.
    return;
  }
  if (parked.empty()) return;
  try {
    add_parked_entries(parking_folder_, parked);
  } catch (const std::exception& e) {
    // The files stay where they are; only their later delivery is lost.
    log_failure(fmt::format("无法记录暂存附件的原目标目录 {}: {}", *parked_for_, e.what()));
  }
}

}  // namespace orvane
