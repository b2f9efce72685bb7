/*
 * Names the folder of the OAuth2 token files and brings files from an older folder into it, by
 * writing a copy and then removing the source. Trouble with one file is logged and does not keep
 * the other from being moved.
 */
#include "auth/token_files.h"

#include <exception>
#include <optional>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "log/run_log.h"
#include "platform/path.h"
#include "platform/secrets.h"

namespace orvane {
namespace fs = std::filesystem;

fs::path token_folder() { return fs::absolute(fs::current_path()); }

void move_token_files(const fs::path& old_folder, const fs::path& folder) noexcept {
  std::error_code ec;
  // In one and the same folder there is nothing to move. An error from equivalent, as for a folder
  // that does not exist, counts as "different".
  if (old_folder.empty() || fs::equivalent(old_folder, folder, ec)) return;
  for (const std::string_view name : {kTokenCacheFile, kRefreshTokenFile}) {
    const fs::path from = old_folder / name;
    const fs::path to = folder / name;
    try {
      // symlink_status does not follow links, so even a dangling link at the target counts as a
      // file already there and is left alone.
      if (!fs::exists(fs::symlink_status(from))) continue;
      if (fs::exists(fs::symlink_status(to))) continue;
      const std::optional<std::string> secret = read_private_file(from);
      if (!secret) continue;
      write_private_file(to, *secret);
    } catch (const std::exception& e) {
      log_failure(fmt::format("无法把 {} 移到工作文件夹 {}: {}", path_to_utf8(from), path_to_utf8(folder), e.what()));
      continue;
    }
    // Reached only after the copy was written; a failed write leaves the old file in place.
    if (fs::remove(from, ec)) {
      log_message(fmt::format("已把 {} 移到工作文件夹: {}", path_to_utf8(from), path_to_utf8(to)));
    } else {
      log_failure(fmt::format("已把 {} 复制到工作文件夹: {}；旧文件无法删除 ({})，请手动删除它", path_to_utf8(from),
                              path_to_utf8(to), ec.message()));
    }
  }
}

}  // namespace orvane
