#include "storage/folder_choice.h"

#include <filesystem>
#include <stdexcept>

#include <fmt/format.h>

#include "log/run_log.h"
#include "platform/file_system.h"
#include "platform/file_write.h"
#include "platform/path.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

bool volume_reachable(const std::optional<std::string>& target) {
  try {
    return target && windows_volume_reachable(*target, windows_root());
  } catch (const std::exception&) {
    return false;
  }
}

DirectoryPlan fallback(DirectoryPlan::Kind kind, std::string_view line, DirectorySteps& steps, bool reachable,
                       std::string reason, std::string_view subfolder) {
  const std::string_view name = fallback_folder_name(kind);
  bool existed = steps.create_fallback(name, reason);
  LocalPath folder(name);
  if (!subfolder.empty()) {
    folder = folder.join(subfolder);
    existed = steps.create_directories(folder.text());
  }
  const fs::path shown = subfolder.empty() ? path_from_utf8(name) : folder.file_system_path();
  steps.note_failure(fmt::format("{}: {}", line, path_to_utf8(fs::current_path() / shown)));
  return {kind, folder, existed, reachable, std::move(reason)};
}

// The share when it exists (or could be created) and took the probe; else
// nullopt, with `reason` saying why not.
std::optional<DirectoryPlan> use_share(const std::string& text, DirectorySteps& steps, std::string& reason) {
  steps.open_share(text);
  const NetworkPath share{text};
  const bool existed = share.exists();
  if (!existed) {
    steps.note("网络路径不存在，尝试创建...");
    try {
      steps.create_directories(text);
    } catch (const std::exception& e) {
      steps.note_failure(fmt::format("创建网络路径失败: {}", e.what()));
      reason = e.what();
      return std::nullopt;
    }
    steps.note(fmt::format("网络路径创建成功: {}", text));
  }
  try {
    steps.probe_share(share);
  } catch (const std::exception& e) {
    steps.note_failure(fmt::format("网络路径写入测试失败: {}", e.what()));
    reason = e.what();
    return std::nullopt;
  }
  steps.note(fmt::format("网络路径可写: {}", text));
  return DirectoryPlan{DirectoryPlan::Kind::network, share, existed, true, {}};
}

// Writes and removes a probe file: whether a share takes writes only a
// write shows. Its name is new and random and it is created exclusively, so
// a user's file is never replaced or removed, a link put in its way is never
// followed, and two passes probing one folder at once never meet.
void write_probe(const NetworkPath& share) {
  StagedFile probe(share.file_system_path(), "test", Flush::by_system);
  probe.discard();
}

// Looks whether creating the folder `text` with its parents would work: a
// file anywhere on the way stops it.
bool look_at_creation(std::string_view text) {
  require_reachable_volume(text);
  const fs::path target = windows_path_on_host(text, windows_root());
  for (fs::path path = target; !path.empty(); path = path.parent_path()) {
    if (path_exists(path)) {
      if (!folder_exists(path)) throw std::runtime_error(fmt::format("{} 已存在且不是文件夹", path_to_utf8(path)));
      return path == target;
    }
    if (path == path.parent_path()) break;
  }
  return false;
}

class LookingSteps : public DirectorySteps {
 public:
  void open_share(std::string_view) override {}

  bool create_directories(std::string_view text) override { return look_at_creation(text); }

  void probe_share(const NetworkPath& share) override {
    // A folder this plan creates takes the probe.
    if (!share.exists()) return;
    if (!folder_exists(share.file_system_path())) throw std::runtime_error(fmt::format("{} 不是文件夹", share.text()));
  }

  bool create_fallback(std::string_view name, const std::string& reason) override {
    const fs::path path = path_from_utf8(name);
    const bool exists = path_exists(path);
    if (!exists || folder_exists(path)) return exists;
    if (name == kEmergencyDirectory) {
      throw std::runtime_error(fmt::format("无法创建紧急备份目录 {}: 已存在且不是文件夹 ({})", name, reason));
    }
    throw std::runtime_error(fmt::format("{} 已存在且不是文件夹", name));
  }

  void note(std::string_view) override {}
};

// Looks, and probes a share folder that is there.
class ProbingSteps final : public LookingSteps {
 public:
  void probe_share(const NetworkPath& share) override {
    LookingSteps::probe_share(share);
    if (share.exists()) write_probe(share);
  }
};

// A refusal to look counts as nothing there: the creation that follows
// reports it.
bool already_there(const fs::path& path) {
  try {
    return path_exists(path);
  } catch (const std::exception&) {
    return false;
  }
}

// Takes each step, logging it.
class DiskSteps : public DirectorySteps {
 public:
  explicit DiskSteps(bool log_share_login) : log_share_login_(log_share_login) {}

  void open_share(std::string_view text) override {
    log_message(fmt::format("处理网络路径: {}", text));
    if (log_share_login_) authenticate_network_path(text);
  }

  bool create_directories(std::string_view text) override {
    require_reachable_volume(text);
    const fs::path path = windows_path_on_host(text, windows_root());
    const bool existed = already_there(path);
    make_directories(path);
    return existed;
  }

  void probe_share(const NetworkPath& share) override { write_probe(share); }

  bool create_fallback(std::string_view name, const std::string&) override {
    const fs::path path = path_from_utf8(name);
    const bool existed = already_there(path);
    make_directory(path);
    return existed;
  }

  void note(std::string_view line) override { log_message(line); }
  void note_failure(std::string_view line) override { log_failure(line); }

 private:
  bool log_share_login_;
};

// Why the target cannot be used, thrown where a fallback would be made; the
// choice lets it through as it is, where another failure would be added to
// the reasons it has gathered ("无法访问网络共享 X; 无法访问网络共享 X").
class NoFallback : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The same steps without a word and without a fallback: the first reason to
// fall back is thrown instead.
class TargetSteps final : public DiskSteps {
 public:
  TargetSteps() : DiskSteps(false) {}

  void open_share(std::string_view) override {}

  bool create_fallback(std::string_view, const std::string& reason) override { throw NoFallback(reason); }

  void note(std::string_view) override {}
  void note_failure(std::string_view) override {}
};

}  // namespace

void require_reachable_volume(std::string_view text) {
  if (windows_volume_reachable(text, windows_root())) return;
  const std::string volume = windows_volume_text(text);
  throw std::runtime_error(volume.starts_with("\\\\") ? fmt::format("无法访问网络共享 {}", volume)
                                                      : fmt::format("驱动器不存在 {}", volume));
}

std::string_view fallback_folder_name(DirectoryPlan::Kind kind) {
  return kind == DirectoryPlan::Kind::emergency ? kEmergencyDirectory : kBackupDirectory;
}

DirectoryPlan choose_save_directory(const std::optional<std::string>& target, DirectorySteps& steps,
                                    std::string_view subfolder) {
  const bool reachable = volume_reachable(target);
  std::string reason;
  try {
    if (target && target->starts_with("\\\\")) {
      if (std::optional<DirectoryPlan> share = use_share(*target, steps, reason)) return *share;
      return fallback(DirectoryPlan::Kind::backup, "回退到本地备份目录", steps, reachable, reason, subfolder);
    }
    if (!target) throw std::runtime_error("未指定保存目录");
    const bool existed = steps.create_directories(*target);
    return {DirectoryPlan::Kind::local, LocalPath(*target), existed, true, {}};
  } catch (const NoFallback&) {
    throw;
  } catch (const std::exception& e) {
    steps.note_failure(fmt::format("创建目录失败: {}", e.what()));
    reason = reason.empty() ? e.what() : fmt::format("{}; {}", reason, e.what());
  }
  return fallback(DirectoryPlan::Kind::emergency, "使用紧急备份目录", steps, reachable, reason, subfolder);
}

DirectoryPlan plan_save_directory(const std::optional<std::string>& target, std::string_view subfolder) {
  LookingSteps steps;
  return choose_save_directory(target, steps, subfolder);
}

DirectoryPlan check_save_directory(const std::optional<std::string>& target) {
  ProbingSteps steps;
  return choose_save_directory(target, steps);
}

bool authenticate_network_path(std::string_view) {
  log_message("网络认证功能已移除，跳过身份验证");
  return true;
}

DirectoryPlan make_save_directory(const std::optional<std::string>& target, bool log_share_login,
                                  std::string_view subfolder) {
  DiskSteps steps(log_share_login);
  return choose_save_directory(target, steps, subfolder);
}

SaveDirectory make_target_directory(const std::string& target) {
  TargetSteps steps;
  return choose_save_directory(target, steps).directory;
}

SaveDirectory ensure_directory_exists(const std::optional<std::string>& target, bool log_share_login) {
  return make_save_directory(target, log_share_login).directory;
}

}  // namespace orvane
