#include "platform/mailbox_lock.h"

#include <cerrno>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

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
  // In /tmp, so that every working directory and user of the machine meets
  // the same lock. Opened for reading, never through a link: the lock needs
  // no writing, and another user's file (a sticky /tmp refuses O_CREAT on it)
  // can still be locked.
  const std::string path = "/tmp/" + mailbox_lock_name(server, port, account) + ".lock";
  int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "无法创建锁文件 " + path);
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
