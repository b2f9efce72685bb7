/*
 * Winsock form of the loopback listener: it binds a port the system picks, then accepts, reads and
 * writes under a deadline. The sockets are non-blocking, so a readiness report that proves stale
 * leads back to the wait and cannot hang the call. Errors come from WSAGetLastError, as Winsock
 * does not report them through errno.
 */
#include "platform/loopback_listener.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <stdexcept>

#include <fmt/format.h>

#include "platform/winsock_support.h"

namespace orvane {
namespace {

// Must follow the failed call directly, before another Winsock call can replace the error code.
[[noreturn]] void fail(const char* step) {
  throw std::runtime_error(
      fmt::format("无法在 127.0.0.1 上监听 ({}: {})", step, windows_error_category().message(WSAGetLastError())));
}

}  // namespace

LoopbackListener::LoopbackListener() : socket_(-1) {
  // Winsock calls fail until the library has been started in the process, so this comes first.
  ensure_winsock_started();
  const SOCKET raw = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (raw == INVALID_SOCKET) fail("socket");
  // From here the member holds the socket, and its destructor runs if a later step throws.
  socket_ = TcpSocket(static_cast<std::intptr_t>(raw));
  // Without this another program could take over the port while we wait.
  const BOOL exclusive = TRUE;
  ::setsockopt(raw, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
  u_long non_blocking = 1;
  if (::ioctlsocket(raw, FIONBIO, &non_blocking) != 0) fail("ioctlsocket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose; the real number is read back with getsockname.
  address.sin_port = 0;
  if (::bind(raw, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) fail("bind");
  if (::listen(raw, 8) != 0) fail("listen");
  int size = sizeof address;
  if (::getsockname(raw, reinterpret_cast<sockaddr*>(&address), &size) != 0) fail("getsockname");
  port_ = ntohs(address.sin_port);
}

std::optional<TcpSocket> LoopbackListener::accept(Clock::time_point deadline) {
  for (;;) {
    if (!socket_.wait(TcpSocket::Readiness::readable, deadline)) return std::nullopt;
    // The accepted socket inherits the listener's non-blocking mode.
    const SOCKET raw = ::accept(static_cast<SOCKET>(socket_.native_handle()), nullptr, nullptr);
    if (raw != INVALID_SOCKET) return TcpSocket(static_cast<std::intptr_t>(raw));
    const int error = WSAGetLastError();
    // A connection the peer dropped before it was taken: wait for the next.
    if (error != WSAEWOULDBLOCK && error != WSAECONNRESET && error != WSAEINTR) fail("accept");
  }
}

// A return of 0 does not tell the peer's end from a failure or a passed deadline, so callers can
// only stop reading.
std::size_t LoopbackListener::receive(TcpSocket& connection, std::span<char> buffer, Clock::time_point deadline) {
  for (;;) {
    if (!connection.wait(TcpSocket::Readiness::readable, deadline)) return 0;
    const int n =
        ::recv(static_cast<SOCKET>(connection.native_handle()), buffer.data(), static_cast<int>(buffer.size()), 0);
    if (n >= 0) return static_cast<std::size_t>(n);
    // Would-block means the data was not there after all, so the wait resumes with the same
    // deadline.
    if (WSAGetLastError() != WSAEWOULDBLOCK) return 0;
  }
}

// Empty input succeeds without touching the socket. After false, part of the bytes may already
// have gone out.
bool LoopbackListener::send(TcpSocket& connection, std::string_view bytes, Clock::time_point deadline) {
  while (!bytes.empty()) {
    if (!connection.wait(TcpSocket::Readiness::writable, deadline)) return false;
    const int n =
        ::send(static_cast<SOCKET>(connection.native_handle()), bytes.data(), static_cast<int>(bytes.size()), 0);
    if (n == SOCKET_ERROR) {
      if (WSAGetLastError() == WSAEWOULDBLOCK) continue;
      return false;
    }
    // Drops what was taken, so the next round starts at the first unsent byte.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace orvane
