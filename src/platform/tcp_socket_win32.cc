#include "platform/tcp_socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <utility>

#include "platform/address_lookup.h"
#include "platform/console.h"
#include "platform/winsock_support.h"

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
    fd_set ready;
    fd_set failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(socket, &ready);
    FD_SET(socket, &failed);
    timeval timeout{static_cast<long>(slice.count() / 1000000), static_cast<long>(slice.count() % 1000000)};
    const int rc = ::select(0, for_reading ? &ready : nullptr, for_reading ? nullptr : &ready, &failed, &timeout);
    if (rc > 0) return true;
    if (rc == SOCKET_ERROR) throw std::system_error(WSAGetLastError(), windows_error_category(), "select");
  }
}

}  // namespace

std::string TcpSocket::connect_address(const SocketAddress& address, Clock::time_point deadline,
                                       std::intptr_t& handle) {
  ensure_winsock_started();
  const SOCKET raw = ::WSASocketW(address.family, address.socket_type, address.protocol, nullptr, 0,
                                  WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (raw == INVALID_SOCKET) return windows_error_category().message(WSAGetLastError());
  TcpSocket socket(static_cast<std::intptr_t>(raw));  // closes it on every way out but success
  u_long non_blocking = 1;
  if (::ioctlsocket(raw, FIONBIO, &non_blocking) != 0) return windows_error_category().message(WSAGetLastError());
  int error = 0;
  if (::connect(raw, reinterpret_cast<const sockaddr*>(address.bytes.data()), static_cast<int>(address.bytes.size())) !=
      0) {
    error = WSAGetLastError();
    if (error == WSAEWOULDBLOCK) {
      if (!select_until(raw, false, deadline)) return "连接超时";
      int size = sizeof error;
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
  if (handle_ != -1) ::closesocket(static_cast<SOCKET>(handle_));
  handle_ = -1;
}

}  // namespace orvane
