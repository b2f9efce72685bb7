#include "storage/save_attachment.h"

#include <stdexcept>

#include <fmt/format.h>

#include "log/run_log.h"
#include "platform/file_system.h"
#include "platform/file_write.h"
#include "storage/file_size.h"

namespace orvane {
namespace {

// How often one attachment looks for another name before it gives up: each
// time, another writer took the name chosen, or the folder refused it as
// too long.
constexpr int kMaxNameChoices = 32;

// A refusal to look counts as nothing there.
std::optional<std::uintmax_t> saved_size(const std::filesystem::path& path) {
  try {
    return stored_file_size(path);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Gives the staged file its name, choosing again as long as the name cannot
// be had. Returns where it went.
SaveTarget publish(StagedFile& staged, SaveTarget target, std::string_view bytes, const ChooseAgain& choose_again) {
  for (int choice = 1;; ++choice) {
    TargetRefusal why = TargetRefusal::taken;
    try {
      if (staged.publish(target.file_path.file_system_path(), target.how, bytes)) return target;
    } catch (const NameTooLong&) {
      if (!choose_again) throw;
      why = TargetRefusal::too_long;
    }
    if (!choose_again || choice == kMaxNameChoices) {
      throw std::runtime_error(fmt::format("文件名已被其他文件占用: {}", target.file_name));
    }
    SaveTarget next = choose_again(bytes, why);
    if (why == TargetRefusal::too_long) {
      log_message(fmt::format("文件名过长，改用较短的文件名: {}", next.file_name));
    } else if (next.file_name == target.file_name && next.how == Publish::over_same_bytes) {
      // The other writer filed these very bytes.
      log_message(fmt::format("附件已存在，覆盖保存以更新修改时间: {}", next.file_name));
    } else {
      log_message(fmt::format("文件名 {} 已被其他文件占用，改存为: {}", target.file_name, next.file_name));
    }
    target = std::move(next);
  }
}

}  // namespace

SaveOutcome save_attachment(const PayloadSource& payload_source, const SaveTarget& target, Flush flush,
                            const ChooseAgain& choose_again) {
  std::string file_name = target.file_name;
  try {
    log_message(fmt::format("准备保存附件: {} 到 {}", file_name, target.file_path.text()));
    const std::optional<std::string> payload = payload_source();
    if (!payload || payload->empty()) {
      log_message(fmt::format("附件 {} 数据为空", file_name));
      return SaveOutcome::empty;
    }
    const std::filesystem::path path = target.file_path.file_system_path();
    refuse_nul(path);
    StagedFile staged(path.parent_path(), *payload, flush);
    const SaveTarget used = publish(staged, target, *payload, choose_again);
    file_name = used.file_name;
    if (const std::optional<std::uintmax_t> size = saved_size(used.file_path.file_system_path()); size && *size > 0) {
      log_message(fmt::format("成功保存附件: {}, 大小: {}", file_name, format_file_size(*size)));
      return SaveOutcome::saved;
    }
    log_failure(fmt::format("附件保存失败: {} - 文件不存在或为空", file_name));
  } catch (const std::exception& e) {
    log_failure(fmt::format("保存附件时出错 {}: {}", file_name, e.what()));
  }
  return SaveOutcome::failed;
}

SaveOutcome save_attachment(const PayloadSource& payload, const SaveDirectory& file_path, std::string_view file_name,
                            Flush flush) {
  return save_attachment(payload, SaveTarget{file_path, std::string(file_name), Publish::new_name}, flush);
}

}  // namespace orvane
