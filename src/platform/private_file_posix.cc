/*
 * Keeps the secret as plain bytes in a file replaced atomically and open to its owner only, and
 * reads those bytes back unchanged.
 */
#include "platform/private_file.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/file_write.h"

namespace orvane {

void write_private_file(const std::filesystem::path& path, std::string_view secret) {
  write_file_atomically(path, secret, Flush::to_disk, FileAccess::owner_only);
}

std::optional<std::string> read_private_file(const std::filesystem::path& path) {
  std::error_code ec;
  // A failed lookup is not taken for a missing file; the open below decides.
  if (!std::filesystem::exists(path, ec) && !ec) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::system_error(errno, std::generic_category(), "无法读取 " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace orvane
