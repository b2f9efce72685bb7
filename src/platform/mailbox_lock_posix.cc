#include "platform/mailbox_lock.h"

#include <cerrno>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace orvane {

namespace {

class LockedFile final : public MailboxLock {
 public:
  explicit LockedFile(int fd) : fd_(fd) {}
  // Closing the last descriptor releases the lock; the file stays, for the
  // next start to lock again.
  ~LockedFile() override { ::close(fd_); }
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<MailboxLock> try_lock_mailbox(std::string_view server, int port, std::string_view account) {
  // In /tmp, so that every working folder of the machine meets the same
  // lock. Anyone may put something at that name first; nothing there may
  // stop or hold a pass: the open never waits (a pipe at the name would
  // otherwise block it for ever), never follows a link, and only a plain
  // file of this account is a lock. Anything else is a lock that cannot be
  // made, which the caller reports and passes over, never "busy".
  const std::string path = "/tmp/" + mailbox_lock_name(server, port, account) + ".lock";
  constexpr int kOpen = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  int fd = ::open(path.c_str(), kOpen | O_CREAT, 0600);
  // A sticky /tmp refuses O_CREAT on another account's file.
  if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), kOpen);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "无法创建锁文件 " + path);
  struct stat data {};
  if (::fstat(fd, &data) != 0) {
    const int error = errno;
    ::close(fd);
    throw std::system_error(error, std::generic_category(), "无法查看锁文件 " + path);
  }
  if (!S_ISREG(data.st_mode) || data.st_uid != ::geteuid()) {
    ::close(fd);
    throw std::system_error(std::make_error_code(std::errc::permission_denied),
                            fmt::format("锁文件 {} 不是本账户的普通文件（属主 uid {}），可能被他人占用", path,
                                        data.st_uid));
  }
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return nullptr;
    throw std::system_error(error, std::generic_category(), "无法锁定锁文件 " + path);
  }
  return std::make_unique<LockedFile>(fd);
}

}  // namespace orvane
