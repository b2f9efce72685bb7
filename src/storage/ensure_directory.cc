/*
 * Carries out the steps by which choose_save_directory settles on a folder. DiskSteps creates
 * folders, probes shares and logs; TargetSteps inherits the creation and the probe but stays
 * silent and turns any fallback into an exception. The public functions differ mainly in which of
 * the two they pass in, and each call builds a fresh steps object, so nothing carries over between
 * calls.
 */
#include "storage/ensure_directory.h"

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "log/run_log.h"
#include "platform/file_system.h"
#include "platform/file_write.h"
#include "platform/utf8_path.h"
#include "platform/windows_path.h"

namespace orvane {
namespace {

// A refusal to look counts as nothing there: the creation that follows
// reports it.
bool already_there(const std::filesystem::path& path) {
  try {
    return path_exists(path);
  } catch (const std::exception&) {
    return false;
  }
}

class DiskSteps : public DirectorySteps {
 public:
  explicit DiskSteps(const ConfigDocument* config) : config_(config) {}

  void open_share(std::string_view text) override {
    log_message(fmt::format("处理网络路径: {}", text));
    // Skipped when no configuration was given. The result is ignored, so it cannot stop the share
    // from being used.
    if (config_ && counts_as_true(*config_)) authenticate_network_path(*config_, text);
  }

  bool create_directories(std::string_view text) override {
    // Comes first, so that an unreachable share or drive ends the step before any folder is made.
    require_reachable_volume(text);
    const std::filesystem::path path = windows_path_on_host(text, windows_root());
    // Must be asked before the creation, since afterwards the folder is there in either case.
    const bool existed = already_there(path);
    make_directories(path);
    return existed;
  }

  void probe_share(const NetworkPath& share) override {
    const std::filesystem::path probe = share.join(kShareProbeFile).file_system_path();
    // Made new, never through a link that someone put at the probe's name.
    write_new_file(probe, "test");
    // Not reached when the write throws; an exception from either call goes to the caller.
    remove_file(probe);
  }

  bool create_fallback(std::string_view name, const std::string&) override {
    const std::filesystem::path path = path_from_utf8(name);
    const bool existed = already_there(path);
    make_directory(path);
    return existed;
  }

  void note(std::string_view line) override { log_message(line); }

 private:
  // Not owned and may be null; it must outlive this object.
  const ConfigDocument* config_;
};

// The same steps without a word and without a fallback: the first reason to
// fall back is thrown instead.
class TargetSteps final : public DiskSteps {
 public:
  TargetSteps() : DiskSteps(nullptr) {}

  void open_share(std::string_view) override {}

  bool create_fallback(std::string_view, const std::string& reason) override {
    // Keeps the reason of the first call: should a second fallback be tried after this throw, the
    // original reason is thrown again and not one about the fallback.
    if (!reason_) reason_ = reason;
    throw std::runtime_error(*reason_);
  }

  void note(std::string_view) override {}

 private:
  std::optional<std::string> reason_;
};

}  // namespace

// Both arguments are ignored, and no connection is attempted.
bool authenticate_network_path(const ConfigDocument&, std::string_view) {
  log_message("网络认证功能已移除，跳过身份验证");
  return true;
}

DirectoryPlan make_save_directory(const std::optional<std::string>& target, const ConfigDocument* config) {
  DiskSteps steps(config);
  return choose_save_directory(target, steps);
}

SaveDirectory make_target_directory(const std::string& target) {
  // Any fallback throws, so a directory returned here is the target's own.
  TargetSteps steps;
  return choose_save_directory(target, steps).directory;
}

SaveDirectory ensure_directory_exists(const std::optional<std::string>& target, const ConfigDocument* config) {
  return make_save_directory(target, config).directory;
}

}  // namespace orvane
