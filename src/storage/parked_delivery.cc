#include "storage/parked_delivery.h"

#include <algorithm>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "log/run_log.h"
#include "platform/file_system.h"
#include "platform/path.h"
#include "storage/disk_writer.h"
#include "storage/folder_choice.h"
#include "storage/parked_journal.h"
#include "storage/save_attachments.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

DeliveryFault& installed_fault() {
  static DeliveryFault fault;
  return fault;
}

void at_step(DeliveryStep step, const std::string& file) {
  if (const DeliveryFault& fault = installed_fault()) fault(step, file);
}

// Writes as a run does, except where the choice of name found the very
// bytes already at the target: that file is the delivery, and rewriting it
// would only change its time.
class DeliveryWriter final : public AttachmentWriter {
 public:
  DirectoryPlan prepare_directory(const std::optional<std::string>& target, std::size_t count,
                                  std::string_view subfolder) override {
    return disk_.prepare_directory(target, count, subfolder);
  }

  SaveOutcome write(const PayloadSource& payload, const FiledAttachment& file, const SaveTarget& target,
                    const ChooseAgain& choose_again) override {
    if (target.how != Publish::over_same_bytes) return disk_.write(payload, file, target, choose_again);
    const std::optional<std::string> bytes = payload();
    // Looked at again: another writer may have changed it since the choice.
    if (bytes && file_holds(target.file_path.file_system_path(), *bytes)) {
      found_in_place = true;
      return SaveOutcome::saved;
    }
    const SaveTarget other = choose_again(bytes ? *bytes : std::string_view(), TargetRefusal::taken);
    return disk_.write([&bytes] { return bytes; }, file, other, choose_again);
  }

  void refused(std::string_view name, const std::exception& error) override { disk_.refused(name, error); }

  // The delivery's own lines say where it went.
  void report(const std::vector<FiledAttachment>&) override {}

  void commit(std::vector<FiledAttachment>& files) override { disk_.commit(files); }

  bool found_in_place = false;

 private:
  DiskWriter disk_{false, Flush::to_disk};
};

// The parked files of one fallback folder and their journal, delivered
// target by target.
class FolderDelivery {
 public:
  FolderDelivery(std::string_view folder, const std::vector<std::string>& configured, ParkedDelivery& result)
      : folder_text_(folder), folder_(path_from_utf8(folder)), configured_(configured), result_(result) {}

  void run() {
    try {
      lines_ = read_parked_journal(folder_);
    } catch (const std::exception& e) {
      log_failure(fmt::format("无法读取暂存记录 {}: {}", shown(kParkedJournalFile), e.what()));
      return;
    }
    // Each target once, in the order of its first line.
    // Keys point into lines_, which stays as it is until the journal is saved.
    std::vector<std::string_view> targets;
    std::unordered_map<std::string_view, std::vector<std::size_t>> lines_of;
    std::size_t parked = 0;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      const JournalLine& line = lines_[i];
      if (!line.entry) {
        log_failure(fmt::format("暂存记录 {} 第 {} 行无法读取，已跳过并保留: {}", shown(kParkedJournalFile),
                                line.number, line.damage));
        ++result_.damaged_lines;
        continue;
      }
      ++parked;
      ++files_left_[relative_text(*line.entry)];
      std::vector<std::size_t>& indices = lines_of[line.entry->target];
      if (indices.empty()) targets.push_back(line.entry->target);
      indices.push_back(i);
    }
    if (parked == 0) return;
    log_message(fmt::format("发现 {} 个暂存在 {} 中的附件，尝试投递到原目标目录", parked, folder_text_));
    delivered_.assign(lines_.size(), false);
    try {
      for (const std::string_view target : targets) deliver_to(std::string(target), lines_of[target]);
    } catch (...) {
      // Ctrl+C: what went out already leaves the journal now.
      save_journal();
      throw;
    }
    save_journal();
  }

 private:
  std::string shown(std::string_view file) const { return LocalPath(folder_text_).join(file).text(); }
  std::string shown(const ParkedEntry& entry) const { return shown(relative_text(entry)); }

  // The parked file relative to the fallback folder: "2026\12\{stamp}_{name}".
  static std::string relative_text(const ParkedEntry& entry) {
    return entry.subfolder.empty() ? entry.file : entry.subfolder + "\\" + entry.file;
  }

  void deliver_to(const std::string& target, const std::vector<std::size_t>& indices) {
    if (!configured_target(target, configured_)) {
      log_failure(fmt::format("暂存记录中的目标目录 {} 不在当前配置的保存目录中，不投递，{} 个附件继续暂存在 {}",
                              target, indices.size(), folder_text_));
      result_.left_parked += indices.size();
      return;
    }
    std::optional<SaveDirectory> directory;
    try {
      directory = make_target_directory(target);
    } catch (const std::exception& e) {
      log_failure(fmt::format("目标目录 {} 仍不可用，{} 个附件继续暂存在 {}: {}", target, indices.size(), folder_text_,
                              e.what()));
      result_.left_parked += indices.size();
      return;
    }
    if (is_parking_folder(*directory)) {
      log_failure(
          fmt::format("目标目录 {} 就是暂存目录 {}，不投递，{} 个附件继续暂存", target, folder_text_, indices.size()));
      result_.left_parked += indices.size();
      return;
    }
    for (const std::size_t index : indices) {
      const ParkedEntry& entry = *lines_[index].entry;
      try {
        if (deliver(entry, *directory)) {
          delivered_[index] = true;
          --files_left_[relative_text(entry)];
          ++result_.delivered;
          continue;
        }
      } catch (const std::exception& e) {
        log_failure(fmt::format("投递暂存的附件 {} 时出错，继续暂存: {}", entry.file, e.what()));
      }
      ++result_.left_parked;
    }
  }

  // The same folder under another name ("attachments_backup\.", a link, a
  // mapped path): delivering there would remove the only copy.
  bool is_parking_folder(const SaveDirectory& directory) const {
    std::error_code error;
    return fs::equivalent(directory.file_system_path(), folder_, error) && !error;
  }

  // True once the attachment is in its target; its line leaves the journal
  // when the folder is done.
  bool deliver(const ParkedEntry& entry, const SaveDirectory& directory) {
    const fs::path parked = folder_ / parked_file_path(entry);
    if (!entry.subfolder.empty()) {
      // The subfolder of the fallback folder under another name: delivering
      // there would remove the only copy.
      std::error_code error;
      if (fs::equivalent(directory.file_system_path(), parked.parent_path(), error) && !error) {
        log_failure(
            fmt::format("目标目录 {} 就是暂存目录 {}，不投递，继续暂存", directory.text(), shown(entry.subfolder)));
        return false;
      }
    }
    const NameLook look = look_at_name(parked);
    if (look.state == NameLook::State::absent) {
      // A crash after the parked copy was removed, before the journal was
      // rewritten, leaves this; the copy at the target settles it.
      const SaveDirectory earlier = directory.join(entry.file);
      if (!holds_entry(earlier.file_system_path(), entry)) {
        log_failure(fmt::format("暂存的附件 {} 已不存在，保留其暂存记录", shown(entry)));
        return false;
      }
      log_message(fmt::format("暂存的附件 {} 已投递到 {}（此前已投递，现更新暂存记录）", entry.file, earlier.text()));
      return true;
    }
    std::optional<std::string> bytes;
    if (look.state == NameLook::State::file && look.size == entry.size) bytes = read_whole_file(parked);
    if (!bytes || bytes->size() != entry.size || sha256_hex(*bytes) != entry.sha256) {
      log_failure(fmt::format("暂存的附件 {} 与暂存记录的大小或摘要不符，保留不动", shown(entry)));
      return false;
    }

    // The parked name is "{stamp}_{name}" (the journal takes no other), so
    // the target gets the name and numbering a new attachment would.
    DeliveryWriter writer;
    std::vector<FiledAttachment> files =
        save_attachments({{entry.file.substr(16), [&bytes] { return std::move(bytes); }}}, directory,
                         std::string_view(entry.file).substr(0, 15), writer);
    writer.commit(files);
    if (files.front().outcome != SaveOutcome::saved) return false;
    at_step(DeliveryStep::published, entry.file);

    // Another target's attachment of the very same bytes and name keeps the
    // file until it is delivered too.
    if (files_left_[relative_text(entry)] <= 1) remove_file(parked);
    at_step(DeliveryStep::parked_removed, entry.file);
    log_message(fmt::format("暂存的附件 {} 已投递到 {}{}", entry.file, files.front().path,
                            writer.found_in_place ? "（目标位置已有相同内容的文件，删除暂存副本）" : ""));
    return true;
  }

  static bool holds_entry(const fs::path& path, const ParkedEntry& entry) {
    const NameLook look = look_at_name(path);
    return look.state == NameLook::State::file && look.size == entry.size &&
           sha256_hex(read_whole_file(path)) == entry.sha256;
  }

  // The journal without the delivered lines, written once. A failure leaves
  // the old one: its lines name files already delivered, which the next
  // delivery recognises.
  void save_journal() {
    if (std::find(delivered_.begin(), delivered_.end(), true) == delivered_.end()) return;
    std::vector<JournalLine> kept;
    kept.reserve(lines_.size());
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      if (!delivered_[i]) kept.push_back(std::move(lines_[i]));
    }
    lines_.clear();
    delivered_.clear();
    try {
      write_parked_journal(folder_, kept);
    } catch (const std::exception& e) {
      log_failure(fmt::format("无法更新暂存记录 {}: {}", shown(kParkedJournalFile), e.what()));
    }
  }

  std::string folder_text_;
  fs::path folder_;
  const std::vector<std::string>& configured_;
  ParkedDelivery& result_;
  std::vector<JournalLine> lines_;
  std::vector<bool> delivered_;
  // How many undelivered lines name each parked file, by its path relative
  // to the folder.
  std::unordered_map<std::string, std::size_t> files_left_;
};

}  // namespace

DeliveryFault set_delivery_fault(DeliveryFault fault) { return std::exchange(installed_fault(), std::move(fault)); }

ParkedDelivery deliver_parked_attachments(const std::vector<std::string>& configured_folders) {
  ParkedDelivery result;
  for (const std::string_view folder : parking_folders()) FolderDelivery(folder, configured_folders, result).run();
  if (result.delivered + result.left_parked > 0) {
    log_message(fmt::format("暂存附件投递结束: 已投递 {} 个，仍暂存 {} 个", result.delivered, result.left_parked));
  }
  return result;
}

}  // namespace orvane
