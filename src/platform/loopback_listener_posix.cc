/*
 * Listens on the loopback address and exchanges bytes with whoever connects, using non-blocking
 * sockets. Each operation first waits for readiness until the deadline, then makes one system
 * call, and goes round again if that call found nothing to do. The deadline is a fixed point in
 * time, so retries do not extend it.
 */
#include "platform/loopback_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include <fmt/format.h>

namespace orvane {
namespace {

// Reads errno, so it must be called straight after the step that failed.
[[noreturn]] void fail(const char* step) {
  throw std::runtime_error(
      fmt::format("无法在 127.0.0.1 上监听 ({}: {})", step, std::generic_category().message(errno)));
}

}  // namespace

LoopbackListener::LoopbackListener() : socket_(-1) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) fail("socket");
  // Stored before the next steps, so that a throw from them still runs the member's destructor.
  socket_ = TcpSocket(fd);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 asks the system to choose; getsockname below learns which port it chose.
  address.sin_port = 0;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) fail("bind");
  if (::listen(fd, 8) != 0) fail("listen");
  socklen_t size = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) fail("getsockname");
  port_ = ntohs(address.sin_port);
}

std::optional<TcpSocket> LoopbackListener::accept(Clock::time_point deadline) {
  for (;;) {
    if (!socket_.wait(TcpSocket::Readiness::readable, deadline)) return std::nullopt;
    // Linux does not pass the listener's flags on to accepted sockets, so they are given again.
    const int fd = ::accept4(socket_.native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd >= 0) return TcpSocket(fd);
    // A connection the peer dropped before it was taken, or a wakeup with
    // nothing behind it: wait for the next.
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != ECONNABORTED && errno != EINTR) fail("accept");
  }
}

// Callers need a non-empty buffer: an empty one would also give 0, which reads as the end.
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
    // MSG_NOSIGNAL turns a write to a closed peer into an error where SIGPIPE could end the
    // process.
    const ssize_t n = ::send(connection.native_handle(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      return false;
    }
    // A send may take only part: of 1000 bytes with 600 taken, the last 400 go round again.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace orvane
