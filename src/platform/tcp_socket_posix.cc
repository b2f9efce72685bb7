#include "platform/tcp_socket.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <utility>
#include <cerrno>
#include <csignal>

#include "platform/address_lookup.h"
#include "platform/console.h"

namespace orvane {
namespace {

constexpr std::chrono::milliseconds kPollSlice{200};

// A TLS library writes to the socket with write(), which raises SIGPIPE on a
// connection the server has reset; the default action would end the process
// without a word, where the write's EPIPE gives a failure we can log.
void ignore_broken_pipe_signal() {
  static const bool done = [] {
    std::signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)done;
}

bool poll_until(int fd, short events, TcpSocket::Clock::time_point deadline) {
  for (;;) {
    throw_if_interrupted();
    const auto now = TcpSocket::Clock::now();
    if (now >= deadline) return false;
    const auto slice =
        std::min<std::chrono::milliseconds>(kPollSlice, std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
    pollfd entry{fd, events, 0};
    const int rc = ::poll(&entry, 1, static_cast<int>(slice.count()));
    if (rc > 0) return true;
    if (rc < 0 && errno != EINTR) throw std::system_error(errno, std::generic_category(), "poll");
  }
}

}  // namespace

std::string TcpSocket::connect_address(const SocketAddress& address, Clock::time_point deadline,
                                       std::intptr_t& handle) {
  ignore_broken_pipe_signal();
  const int fd = ::socket(address.family, address.socket_type | SOCK_CLOEXEC | SOCK_NONBLOCK, address.protocol);
  if (fd < 0) return std::generic_category().message(errno);
  TcpSocket socket(fd);  // closes it on every way out but success
  int error = 0;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(address.bytes.data()),
                static_cast<socklen_t>(address.bytes.size())) != 0) {
    error = errno;
    if (error == EINPROGRESS || error == EINTR) {
      if (!poll_until(fd, POLLOUT, deadline)) return "连接超时";
      socklen_t size = sizeof error;
      if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
    }
  }
  if (error != 0) return std::generic_category().message(error);
  // A command sent right behind another must not wait for the server's
  // acknowledgement of the first: that would cost a round trip.
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  handle = std::exchange(socket.handle_, -1);
  return {};
}

bool TcpSocket::wait(Readiness readiness, Clock::time_point deadline) const {
  return poll_until(static_cast<int>(handle_), readiness == Readiness::readable ? POLLIN : POLLOUT, deadline);
}

int TcpSocket::native_handle() const { return static_cast<int>(handle_); }

std::error_code TcpSocket::last_error() { return {errno, std::generic_category()}; }

void TcpSocket::close() noexcept {
  if (handle_ != -1) ::close(static_cast<int>(handle_));
  handle_ = -1;
}

}  // namespace orvane
