#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "platform/tcp_socket.h"

namespace orvane {

// A TCP listener on 127.0.0.1 at a port the system picks, for a browser on
// this computer to come back to (an OAuth2 consent's redirect). Nothing off
// this computer can reach it. Every wait polls in short slices, so Ctrl+C
// (InterruptRequested) is noticed at once.
class LoopbackListener {
 public:
  using Clock = TcpSocket::Clock;

  // Throws std::runtime_error when no port can be had.
  LoopbackListener();

  int port() const { return port_; }

  // The next connection, non-blocking; nullopt when `deadline` passed first.
  std::optional<TcpSocket> accept(Clock::time_point deadline);

  // Reads what has arrived on `connection` into `buffer`, waiting for it
  // until `deadline`: the number of bytes read, 0 at the peer's end, at a
  // failure or when the deadline passed.
  static std::size_t receive(TcpSocket& connection, std::span<char> buffer, Clock::time_point deadline);

  // Writes all of `bytes` by `deadline`; false when the peer went or the
  // deadline passed first.
  static bool send(TcpSocket& connection, std::string_view bytes, Clock::time_point deadline);

 private:
  TcpSocket socket_;
  int port_ = 0;
};

}  // namespace orvane
