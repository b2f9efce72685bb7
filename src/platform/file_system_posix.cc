#include "platform/file_system.h"

#include <cerrno>
#include <string>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "platform/utf8_path.h"

namespace orvane {
namespace fs = std::filesystem;
namespace {

bool holds_nul(const fs::path& path) { return path.native().find('\0') != std::string::npos; }

[[noreturn]] void fail(std::error_code ec, std::string_view what, const fs::path& path) {
  throw std::system_error(ec, fmt::format("{} {}", what, path_to_utf8(path)));
}

}  // namespace

void refuse_nul(const fs::path& path) {
  if (holds_nul(path)) {
    throw std::system_error(std::make_error_code(std::errc::invalid_argument), "路径中含有空字符 (U+0000)");
  }
}

bool path_exists(const fs::path& path) {
  if (holds_nul(path)) return false;
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (ec && status.type() != fs::file_type::not_found) fail(ec, "无法访问", path);
  return fs::exists(status);
}

bool folder_exists(const fs::path& path) {
  if (holds_nul(path)) return false;
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (ec && status.type() != fs::file_type::not_found) fail(ec, "无法访问", path);
  return fs::is_directory(status);
}

std::optional<std::uintmax_t> stored_file_size(const fs::path& path) {
  if (holds_nul(path)) return std::nullopt;
  struct stat data {};
  if (::stat(path.c_str(), &data) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    fail(std::error_code(errno, std::generic_category()), "无法读取文件大小", path);
  }
  if (S_ISDIR(data.st_mode)) fail(std::make_error_code(std::errc::is_a_directory), "无法读取文件大小", path);
  return static_cast<std::uintmax_t>(data.st_size);
}

void make_directory(const fs::path& path) {
  refuse_nul(path);
  std::error_code ec;
  fs::create_directory(path, ec);
  if (ec) fail(ec, "无法创建目录", path);
}

void make_directories(const fs::path& path) {
  refuse_nul(path);
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) fail(ec, "无法创建目录", path);
}

void remove_file(const fs::path& path) {
  refuse_nul(path);
  if (::unlink(path.c_str()) != 0) fail(std::error_code(errno, std::generic_category()), "无法删除文件", path);
}

}  // namespace orvane
