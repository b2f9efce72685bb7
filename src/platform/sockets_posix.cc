/*
 * Opens non-blocking TCP sockets on POSIX hosts, both outgoing ones and a listener on loopback,
 * and bounds their waits with a deadline. Waits go through poll_until, which sleeps in short
 * slices so that an interrupt surfaces as an exception between them. The listener's accept,
 * receive and send wait first, then try the call, and wait again when it had nothing to give.
 * TcpSocket owns the descriptor, with -1 for none, so an early return or a throw closes it.
 */
#include "platform/sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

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
    // Tested before polling, so a deadline already past gives false even when the descriptor is
    // ready.
    if (now >= deadline) return false;
    // Rounded up, because poll takes whole milliseconds: with 0.3 ms left, truncation would give 0
    // and the loop would spin until the deadline, where this sleeps 1 ms. With 5 s left the slice
    // is 200 ms.
    const auto slice =
        std::min<std::chrono::milliseconds>(kPollSlice, std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
    pollfd entry{fd, events, 0};
    const int rc = ::poll(&entry, 1, static_cast<int>(slice.count()));
    if (rc > 0) return true;
    if (rc < 0 && errno != EINTR) throw std::system_error(errno, std::generic_category(), "poll");
  }
}

// Reads errno, so it must come straight after the failed call.
[[noreturn]] void fail(const char* step) {
  throw std::runtime_error(
      fmt::format("无法在 127.0.0.1 上监听 ({}: {})", step, std::generic_category().message(errno)));
}

}  // namespace

void prepare_host_sockets() {}

std::string resolver_error_text(int code) { return gai_strerror(code); }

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
    // An interrupted connect carries on in the background just like one in progress, so both are
    // waited for rather than started again.
    if (error == EINPROGRESS || error == EINTR) {
      if (!poll_until(fd, POLLOUT, deadline)) return "连接超时";
      socklen_t size = sizeof error;
      // Writable only means that the attempt has ended. SO_ERROR tells how: 0 when connected,
      // otherwise a code such as ECONNREFUSED, which replaces the EINPROGRESS held in error.
      if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
    }
  }
  if (error != 0) return std::generic_category().message(error);
  // A command sent right behind another must not wait for the server's
  // acknowledgement of the first: that would cost a round trip.
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  // Leaves -1 in the local owner, so its destructor does not close the descriptor the caller now
  // holds.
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

LoopbackListener::LoopbackListener() : socket_(-1) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) fail("socket");
  // Owned before bind and listen, so that when fail throws, the member's destructor closes the
  // descriptor.
  socket_ = TcpSocket(fd);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) fail("bind");
  if (::listen(fd, 8) != 0) fail("listen");
  socklen_t size = sizeof address;
  // Binding to port 0 let the system choose; only now can the chosen port be read back, in network
  // byte order.
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) fail("getsockname");
  port_ = ntohs(address.sin_port);
}

std::optional<TcpSocket> LoopbackListener::accept(Clock::time_point deadline) {
  for (;;) {
    if (!socket_.wait(TcpSocket::Readiness::readable, deadline)) return std::nullopt;
    // On Linux an accepted socket does not inherit the listener's non-blocking mode, so the flags
    // are asked for again.
    const int fd = ::accept4(socket_.native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd >= 0) return TcpSocket(fd);
    // A connection the peer dropped before it was taken, or a wakeup with
    // nothing behind it: wait for the next.
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != ECONNABORTED && errno != EINTR) fail("accept");
  }
}

std::size_t LoopbackListener::receive(TcpSocket& connection, std::span<char> buffer, Clock::time_point deadline) {
  for (;;) {
    if (!connection.wait(TcpSocket::Readiness::readable, deadline)) return 0;
    const ssize_t n = ::recv(connection.native_handle(), buffer.data(), buffer.size(), 0);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return 0;
  }
}

bool LoopbackListener::send(TcpSocket& connection, std::string_view bytes, Clock::time_point deadline) {
  while (!bytes.empty()) {
    if (!connection.wait(TcpSocket::Readiness::writable, deadline)) return false;
    // The listener's path never runs ignore_broken_pipe_signal, so this flag is what turns a
    // vanished peer into EPIPE instead of SIGPIPE.
    const ssize_t n = ::send(connection.native_handle(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace orvane
