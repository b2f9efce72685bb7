#include "storage/save_attachment.h"

#include <fmt/format.h>

#include "log/run_log.h"
#include "platform/file_system.h"
#include "platform/file_write.h"
#include "storage/file_size.h"

namespace orvane {
namespace {

// A refusal to look counts as nothing there.
std::optional<std::uintmax_t> saved_size(const std::filesystem::path& path) {
  try {
    return stored_file_size(path);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

SaveOutcome save_attachment(const PayloadSource& payload_source, const SaveDirectory& file_path,
                            std::string_view file_name, Flush flush) {
  try {
    log_message(fmt::format("准备保存附件: {} 到 {}", file_name, file_path.text()));
    const std::optional<std::string> payload = payload_source();
    if (!payload || payload->empty()) {
      log_message(fmt::format("附件 {} 数据为空", file_name));
      return SaveOutcome::empty;
    }
    const std::filesystem::path path = file_path.file_system_path();
    write_file_atomically(path, *payload, flush);
    if (const std::optional<std::uintmax_t> size = saved_size(path); size && *size > 0) {
      log_message(fmt::format("成功保存附件: {}, 大小: {}", file_name, format_file_size(*size)));
      return SaveOutcome::saved;
    }
    log_message(fmt::format("附件保存失败: {} - 文件不存在或为空", file_name));
  } catch (const std::exception& e) {
    log_message(fmt::format("保存附件时出错 {}: {}", file_name, e.what()));
  }
  return SaveOutcome::failed;
}

}  // namespace orvane
