/*
 * Refuses every protect and unprotect call, and does the owner bookkeeping for private files.
 * private_file_owner_to_keep finds the account to hand a file back to, and
 * restore_private_file_owner applies it once the new file has the name.
 */
#include "platform/secrets.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "platform/file_system.h"
#include "platform/path.h"

namespace orvane {
namespace {

[[noreturn]] void refuse() {
  throw SecretProtectionError("本系统没有 Windows 数据保护 (DPAPI)，加密保存的密钥只能在 Windows 上使用");
}

// The default for code reads errno at the call, before the formatting here can change it.
[[noreturn]] void fail(std::string_view what, const std::filesystem::path& path, int code = errno) {
  throw std::system_error(code, std::generic_category(), fmt::format("{} {}", what, path_to_utf8(path)));
}

}  // namespace

bool secret_protection_available() { return false; }

std::string protect_secret(std::string_view, std::string_view) { refuse(); }

std::string unprotect_secret(std::string_view, std::string_view) { refuse(); }

PrivateFileOwner private_file_owner_to_keep(const std::filesystem::path& path) {
  // c_str() ends at the first NUL, so a path holding one would name a different file below.
  refuse_nul(path);
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) {
    if (errno == ENOENT) return {};
    fail("无法查看", path);
  }
  const uid_t self = ::geteuid();
  // Nothing is handed back for a link, a device or the account's own file.
  if (!S_ISREG(status.st_mode) || status.st_uid == self) return {};
  // With a file of uid 1001, uid 1000 is refused here, while root goes on and returns 1001 with
  // the file's group.
  if (self != 0) {
    throw std::runtime_error(
        fmt::format("{} 属于另一个账户 (uid {})，当前账户 (uid {}) 改写它会使那个账户再也读不到它：请以该账户运行",
                    path_to_utf8(path), status.st_uid, self));
  }
  return {static_cast<long long>(status.st_uid), static_cast<long long>(status.st_gid)};
}

void restore_private_file_owner(const std::filesystem::path& path, const PrivateFileOwner& owner) {
  if (owner.user < 0) return;
  // lchown: a link put at the name meanwhile is changed itself, never what
  // it points to.
  if (::lchown(path.c_str(), static_cast<uid_t>(owner.user), static_cast<gid_t>(owner.group)) != 0) {
    fail("无法把令牌文件交还给原来的账户", path);
  }
}

}  // namespace orvane
