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

[[noreturn]] void fail(std::string_view what, const std::filesystem::path& path, int code = errno) {
  throw std::system_error(code, std::generic_category(), fmt::format("{} {}", what, path_to_utf8(path)));
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { ::close(fd_); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

bool secret_protection_available() { return false; }

std::string protect_secret(std::string_view, std::string_view) { refuse(); }

std::string unprotect_secret(std::string_view, std::string_view) { refuse(); }

std::optional<std::string> read_plain_private_file(const std::filesystem::path& path) {
  refuse_nul(path);
  // O_NOFOLLOW: a link put at the name is not followed to someone else's
  // file; O_NONBLOCK: a FIFO there cannot hold the pass.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    if (errno == ELOOP) fail("不读取符号链接", path);
    fail("无法读取", path);
  }
  const Descriptor file(fd);
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) fail("无法读取", path);
  if (!S_ISREG(status.st_mode)) fail("不是普通文件，不予读取", path, EINVAL);
  if (static_cast<std::uintmax_t>(status.st_size) > kPrivateFileLimit) {
    fail(fmt::format("超过 {} 字节，不是本程序写的令牌文件", kPrivateFileLimit), path, EFBIG);
  }
  std::string bytes(static_cast<std::size_t>(status.st_size), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(file.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("无法读取", path);
    if (n == 0) break;  // shortened meanwhile
    done += static_cast<std::size_t>(n);
  }
  bytes.resize(done);
  return bytes;
}

PrivateFileOwner private_file_owner_to_keep(const std::filesystem::path& path) {
  refuse_nul(path);
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) {
    if (errno == ENOENT) return {};
    fail("无法查看", path);
  }
  const uid_t self = ::geteuid();
  if (!S_ISREG(status.st_mode) || status.st_uid == self) return {};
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
