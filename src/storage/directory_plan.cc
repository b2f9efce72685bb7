#include "storage/directory_plan.h"

#include <filesystem>
#include <stdexcept>
#include <string_view>

#include <fmt/format.h>

#include "platform/file_system.h"
#include "platform/utf8_path.h"
#include "platform/windows_path.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view BACKUP_DIRECTORY = "attachments_backup";
constexpr std::string_view EMERGENCY_DIRECTORY = "attachments_emergency";
constexpr std::string_view PROBE_FILE = "test_write.tmp";

// Why creating the folder `text` with its parents would fail, or nullopt
// when it would work or is already done. Mirrors the creation a run does:
// never the share or drive itself, and a file anywhere on the way stops it.
std::optional<std::string> creation_obstacle(std::string_view text) {
  const fs::path root = windows_root();
  if (!windows_volume_reachable(text, root)) {
    const std::string volume = windows_volume_text(text);
    return volume.starts_with("\\\\") ? fmt::format("无法访问网络共享 {}", volume)
                                      : fmt::format("驱动器不存在 {}", volume);
  }
  for (fs::path path = windows_path_on_host(text, root); !path.empty(); path = path.parent_path()) {
    if (path_exists(path)) {
      if (folder_exists(path)) return std::nullopt;
      return fmt::format("{} 已存在且不是文件夹", path_to_utf8(path));
    }
    if (path == path.parent_path()) break;
  }
  return std::nullopt;
}

// A fallback folder in the working directory: usable unless something else
// than a folder already has its name.
std::optional<DirectoryPlan> fallback_plan(DirectoryPlan::Kind kind, std::string_view name, bool target_reachable,
                                           std::string reason) {
  const fs::path path = path_from_utf8(name);
  const bool exists = path_exists(path);
  if (exists && !folder_exists(path)) return std::nullopt;
  return DirectoryPlan{kind, LocalPath(name), exists, target_reachable, std::move(reason)};
}

DirectoryPlan emergency_plan(bool target_reachable, std::string reason) {
  if (std::optional<DirectoryPlan> plan =
          fallback_plan(DirectoryPlan::Kind::emergency, EMERGENCY_DIRECTORY, target_reachable, reason)) {
    return *plan;
  }
  throw std::runtime_error(
      fmt::format("无法创建紧急备份目录 {}: 已存在且不是文件夹 ({})", EMERGENCY_DIRECTORY, reason));
}

DirectoryPlan network_plan(const std::string& text) {
  const NetworkPath share{text};
  bool reachable = false;
  std::string obstacle;
  try {
    reachable = windows_volume_reachable(text, windows_root());
    if (share.exists()) {
      // The write probe fails in a file, and on a folder of the probe's name.
      if (!folder_exists(share.file_system_path())) {
        obstacle = fmt::format("{} 不是文件夹", text);
      } else if (folder_exists(share.join(PROBE_FILE).file_system_path())) {
        obstacle = fmt::format("写入测试文件 {} 的位置已有文件夹", PROBE_FILE);
      } else {
        return {DirectoryPlan::Kind::network, share, true, true, {}};
      }
    } else if (std::optional<std::string> found = creation_obstacle(text)) {
      obstacle = *found;
    } else {
      return {DirectoryPlan::Kind::network, share, false, true, {}};
    }
  } catch (const std::exception& e) {
    // A share the file system refuses to look into is one a run cannot use.
    obstacle = e.what();
  }
  if (std::optional<DirectoryPlan> backup =
          fallback_plan(DirectoryPlan::Kind::backup, BACKUP_DIRECTORY, reachable, obstacle)) {
    return *backup;
  }
  return emergency_plan(reachable, fmt::format("{}; {} 已存在且不是文件夹", obstacle, BACKUP_DIRECTORY));
}

}  // namespace

DirectoryPlan plan_save_directory(const std::optional<std::string>& target) {
  if (target && target->starts_with("\\\\")) return network_plan(*target);
  if (!target) return emergency_plan(false, "未指定保存目录");
  bool reachable = false;
  std::string obstacle;
  try {
    reachable = windows_volume_reachable(*target, windows_root());
    const LocalPath local(*target);
    const std::optional<std::string> found = creation_obstacle(*target);
    if (!found) return {DirectoryPlan::Kind::local, local, local.exists(), true, {}};
    obstacle = *found;
  } catch (const std::exception& e) {
    obstacle = e.what();
  }
  return emergency_plan(reachable, obstacle);
}

}  // namespace orvane
