/*
 * Opens non-blocking TCP sockets through Winsock, both outgoing ones and a listener on loopback,
 * and bounds their waits with a deadline. Waits go through select_until, which sleeps in short
 * slices and checks for an interrupt before each. Winsock must be started before the first socket
 * call, so the connecting and listening paths and the resolver's preparation each ask for it.
 * Errors come from WSAGetLastError, not errno, and get their text from windows_error_category.
 */
#include "platform/sockets.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "platform/console.h"
#include "platform/win32_support.h"

namespace orvane {
namespace {

constexpr std::chrono::milliseconds kPollSlice{200};

// select() rather than WSAPoll: WSAPoll on older Windows never reports a
// refused connection, which would turn every refusal into a full timeout.
// A failed connect shows in the exception set.
bool select_until(SOCKET socket, bool for_reading, TcpSocket::Clock::time_point deadline) {
  for (;;) {
    throw_if_interrupted();
    const auto now = TcpSocket::Clock::now();
    if (now >= deadline) return false;
    const auto slice =
        std::min<std::chrono::microseconds>(kPollSlice, std::chrono::ceil<std::chrono::microseconds>(deadline - now));
    // Built afresh in each round, since select overwrites the sets with what it found; after a
    // timeout they would come back empty.
    fd_set ready;
    fd_set failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(socket, &ready);
    FD_SET(socket, &failed);
    // Whole seconds and the microseconds left over: a full 200 ms slice becomes {0, 200000}, and
    // 1.5 ms before the deadline gives {0, 1500}.
    timeval timeout{static_cast<long>(slice.count() / 1000000), static_cast<long>(slice.count() % 1000000)};
    // Winsock ignores the first argument. A socket in the failed set counts towards rc as well, so
    // true can mean an error that the caller still has to fetch.
    const int rc = ::select(0, for_reading ? &ready : nullptr, for_reading ? nullptr : &ready, &failed, &timeout);
    if (rc > 0) return true;
    if (rc == SOCKET_ERROR) throw std::system_error(WSAGetLastError(), windows_error_category(), "select");
  }
}

// Reads the thread's last Winsock error, so no other socket call may come between the failure and
// this.
[[noreturn]] void fail(const char* step) {
  throw std::runtime_error(
      fmt::format("无法在 127.0.0.1 上监听 ({}: {})", step, windows_error_category().message(WSAGetLastError())));
}

}  // namespace

void ensure_winsock_started() {
  // Never cleaned up: the process ends soon after its one connection.
  static const int result = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data);
  }();
  // WSAStartup returns its error directly, as WSAGetLastError cannot be used before Winsock runs.
  // The result is kept, so after a failed start later calls throw too, without trying again.
  if (result != 0) throw std::system_error(result, windows_error_category(), "WSAStartup");
}

const std::error_category& windows_error_category() { return win32::win32_category(); }

void prepare_host_sockets() { ensure_winsock_started(); }

// Winsock's getaddrinfo returns ordinary Winsock error codes, so the system category has text for
// them; POSIX needs gai_strerror instead.
std::string resolver_error_text(int code) { return windows_error_category().message(code); }

std::string TcpSocket::connect_address(const SocketAddress& address, Clock::time_point deadline,
                                       std::intptr_t& handle) {
  ensure_winsock_started();
  const SOCKET raw = ::WSASocketW(address.family, address.socket_type, address.protocol, nullptr, 0,
                                  WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (raw == INVALID_SOCKET) return windows_error_category().message(WSAGetLastError());
  TcpSocket socket(static_cast<std::intptr_t>(raw));  // closes it on every way out but success
  u_long non_blocking = 1;
  // Must precede connect, which would otherwise block past the deadline and be deaf to Ctrl+C.
  if (::ioctlsocket(raw, FIONBIO, &non_blocking) != 0) return windows_error_category().message(WSAGetLastError());
  int error = 0;
  if (::connect(raw, reinterpret_cast<const sockaddr*>(address.bytes.data()), static_cast<int>(address.bytes.size())) !=
      0) {
    error = WSAGetLastError();
    // Winsock's sign that the connect is under way; other codes are final and go straight to the
    // error text below.
    if (error == WSAEWOULDBLOCK) {
      if (!select_until(raw, false, deadline)) return "连接超时";
      int size = sizeof error;
      // The wait ends for success and refusal alike. SO_ERROR tells them apart, overwriting
      // WSAEWOULDBLOCK with 0 or with the real cause, such as WSAECONNREFUSED.
      if (::getsockopt(raw, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0) {
        error = WSAGetLastError();
      }
    }
  }
  if (error != 0) return windows_error_category().message(error);
  // A command sent right behind another must not wait for the server's
  // acknowledgement of the first: that would cost a round trip.
  const BOOL on = TRUE;
  ::setsockopt(raw, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  // The caller checks the handle, not the text, for success; taking it out of the local owner
  // keeps the destructor from closing it.
  handle = std::exchange(socket.handle_, -1);
  return {};
}

bool TcpSocket::wait(Readiness readiness, Clock::time_point deadline) const {
  return select_until(static_cast<SOCKET>(handle_), readiness == Readiness::readable, deadline);
}

// Winsock handles fit in an int in practice, and TLS libraries take them so.
int TcpSocket::native_handle() const { return static_cast<int>(handle_); }

std::error_code TcpSocket::last_error() { return {WSAGetLastError(), windows_error_category()}; }

void TcpSocket::close() noexcept {
  // INVALID_SOCKET cast to intptr_t is -1, so one test covers an empty, moved-from or already
  // closed socket, and a second close does nothing.
  if (handle_ != -1) ::closesocket(static_cast<SOCKET>(handle_));
  handle_ = -1;
}

LoopbackListener::LoopbackListener() : socket_(-1) {
  ensure_winsock_started();
  const SOCKET raw = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (raw == INVALID_SOCKET) fail("socket");
  // From here on the member owns the socket and closes it if a later step throws.
  socket_ = TcpSocket(static_cast<std::intptr_t>(raw));
  // Without this another program could take over the port while we wait.
  const BOOL exclusive = TRUE;
  ::setsockopt(raw, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
  u_long non_blocking = 1;
  if (::ioctlsocket(raw, FIONBIO, &non_blocking) != 0) fail("ioctlsocket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(raw, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) fail("bind");
  if (::listen(raw, 8) != 0) fail("listen");
  int size = sizeof address;
  // The bind asked for port 0, so address still holds 0 until this fills in the port the system
  // picked.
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

std::size_t LoopbackListener::receive(TcpSocket& connection, std::span<char> buffer, Clock::time_point deadline) {
  for (;;) {
    if (!connection.wait(TcpSocket::Readiness::readable, deadline)) return 0;
    const int n =
        ::recv(static_cast<SOCKET>(connection.native_handle()), buffer.data(), static_cast<int>(buffer.size()), 0);
    // 0 is the peer's orderly end. Callers cannot tell it from a timeout or a failure, which also
    // give 0.
    if (n >= 0) return static_cast<std::size_t>(n);
    if (WSAGetLastError() != WSAEWOULDBLOCK) return 0;
  }
}

bool LoopbackListener::send(TcpSocket& connection, std::string_view bytes, Clock::time_point deadline) {
  while (!bytes.empty()) {
    if (!connection.wait(TcpSocket::Readiness::writable, deadline)) return false;
    const int n =
        ::send(static_cast<SOCKET>(connection.native_handle()), bytes.data(), static_cast<int>(bytes.size()), 0);
    if (n == SOCKET_ERROR) {
      // The send buffer filled up after the wait; nothing was taken, so the same bytes are tried
      // again.
      if (WSAGetLastError() == WSAEWOULDBLOCK) continue;
      return false;
    }
    // A send may take only part: of 1000 bytes with 600 taken, the next round offers the last 400.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace orvane
