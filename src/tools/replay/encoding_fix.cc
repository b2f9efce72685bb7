#include "tools/replay/encoding_fix.h"

#include <filesystem>
#include <stdexcept>
#include <string_view>

#include <fmt/format.h>

#include "platform/file_system.h"
#include "platform/file_write.h"
#include "platform/path.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr int kMaxBackups = 100;

// Keeps `bytes` under the first free backup name beside `path`; returns it.
// The configuration may hold the password in clear, so the backup is made
// for its owner alone where the host can say so.
std::string keep_backup(const fs::path& path, std::string_view bytes) {
  const std::string name = path_to_utf8(path.filename());
  for (int n = 1; n <= kMaxBackups; ++n) {
    const fs::path backup = path.parent_path() / path_from_utf8(n == 1 ? fmt::format("{}.bom.bak", name)
                                                                       : fmt::format("{}.bom-{}.bak", name, n));
    if (write_file_atomically(backup, bytes, Flush::to_disk, Publish::new_name, FileAccess::owner_only)) {
      return path_to_utf8(backup);
    }
  }
  throw std::runtime_error(
      fmt::format("{}.bom.bak 到 {}.bom-{}.bak 都已存在，请先删掉不再需要的备份", name, name, kMaxBackups));
}

}  // namespace

EncodingFix remove_byte_order_mark(const std::string& path_text) {
  const fs::path path = path_from_utf8(path_text);
  const std::string bytes = read_whole_file(path);
  if (!bytes.starts_with(kByteOrderMark)) return {};

  const std::string backup = keep_backup(path, bytes);
  // An edit saved since the file was read is not overwritten.
  if (!file_holds(path, bytes)) throw std::runtime_error("配置文件在修复期间被修改，未改动它");
  std::error_code ec;
  const fs::perms perms = fs::status(path, ec).permissions();
  write_file_atomically(path, std::string_view(bytes).substr(kByteOrderMark.size()), Flush::to_disk, Publish::replacing,
                        FileAccess::owner_only);
  // Written for the owner alone, then given the access the file had.
  if (!ec) fs::permissions(path, perms, ec);
  return {backup};
}

}  // namespace orvane
