#include "storage/ensure_directory.h"

#include <filesystem>
#include <stdexcept>

#include <fmt/format.h>

#include "log/run_log.h"
#include "platform/file_system.h"
#include "platform/file_write.h"
#include "platform/utf8_path.h"
#include "platform/windows_path.h"

namespace orvane {
namespace {

constexpr std::string_view BACKUP_DIRECTORY = "attachments_backup";
constexpr std::string_view EMERGENCY_DIRECTORY = "attachments_emergency";
constexpr std::string_view PROBE_FILE = "test_write.tmp";

// Creates the folder with its parents, but never the share or drive it lies
// on: on a POSIX host those are folders under the Windows root, and creating
// one would hide the share behind a local folder.
void create_windows_directories(std::string_view text) {
  const std::filesystem::path root = windows_root();
  if (!windows_volume_reachable(text, root)) {
    const std::string volume = windows_volume_text(text);
    throw std::runtime_error(volume.starts_with("\\\\") ? fmt::format("无法访问网络共享 {}", volume)
                                                      : fmt::format("驱动器不存在 {}", volume));
  }
  make_directories(windows_path_on_host(text, root));
}

// A fallback folder in the working directory, one level, logged with its
// absolute path.
LocalPath fallback_directory(std::string_view name, std::string_view line) {
  make_directory(path_from_utf8(name));
  const std::filesystem::path absolute = std::filesystem::current_path() / path_from_utf8(name);
  log_message(fmt::format("{}: {}", line, path_to_utf8(absolute)));
  return LocalPath(name);
}

// The share directory when it exists (or could be created) and took the
// probe file; nullopt after logging why not.
std::optional<NetworkPath> prepare_network_directory(const std::string& text, const ConfigDocument* config) {
  log_message(fmt::format("处理网络路径: {}", text));
  if (config && counts_as_true(*config)) authenticate_network_path(*config, text);
  const NetworkPath directory{text};
  if (!directory.exists()) {
    log_message("网络路径不存在，尝试创建...");
    try {
      create_windows_directories(text);
    } catch (const std::exception& e) {
      log_message(fmt::format("创建网络路径失败: {}", e.what()));
      return std::nullopt;
    }
    log_message(fmt::format("网络路径创建成功: {}", text));
  }
  try {
    const std::filesystem::path probe = directory.join(PROBE_FILE).file_system_path();
    // Made new, never through a link that someone put at the probe's name.
    write_new_file(probe, "test");
    remove_file(probe);
  } catch (const std::exception& e) {
    log_message(fmt::format("网络路径写入测试失败: {}", e.what()));
    return std::nullopt;
  }
  log_message(fmt::format("网络路径可写: {}", text));
  return directory;
}

SaveDirectory local_directory(const std::optional<std::string>& target) {
  if (!target) throw std::runtime_error("未指定保存目录");
  create_windows_directories(*target);
  return LocalPath(*target);
}

}  // namespace

bool authenticate_network_path(const ConfigDocument&, std::string_view) {
  log_message("网络认证功能已移除，跳过身份验证");
  return true;
}

SaveDirectory ensure_directory_exists(const std::optional<std::string>& target, const ConfigDocument* config) {
  try {
    if (target && target->starts_with("\\\\")) {
      if (std::optional<NetworkPath> network = prepare_network_directory(*target, config)) return *network;
      return fallback_directory(BACKUP_DIRECTORY, "回退到本地备份目录");
    }
    return local_directory(target);
  } catch (const std::exception& e) {
    log_message(fmt::format("创建目录失败: {}", e.what()));
  }
  return fallback_directory(EMERGENCY_DIRECTORY, "使用紧急备份目录");
}

}  // namespace orvane
