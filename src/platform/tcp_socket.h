#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

namespace orvane {

struct SocketAddress;

// A connected, non-blocking TCP socket. Every wait on it polls in slices of
// at most 200 ms, so Ctrl+C (InterruptRequested) is noticed at once and no
// wait outlasts its deadline.
class TcpSocket {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Readiness { readable, writable };

  // Resolves `host` and tries each of its addresses in turn until one
  // accepts, all by `deadline`. Throws std::runtime_error naming the host,
  // the port and why each address failed.
  static TcpSocket connect(std::string_view host, int port, Clock::time_point deadline);

  TcpSocket(TcpSocket&& other) noexcept;
  TcpSocket& operator=(TcpSocket&& other) noexcept;
  ~TcpSocket();

  // True once the socket is ready (or has failed, so that the next call on it
  // reports why); false when `deadline` passed first.
  bool wait(Readiness readiness, Clock::time_point deadline) const;

  // The OS socket for a TLS library to read and write directly.
  int native_handle() const;

  // The OS error left by the last socket call on this thread.
  static std::error_code last_error();

  void close() noexcept;

 private:
  friend class LoopbackListener;
  explicit TcpSocket(std::intptr_t handle) : handle_(handle) {}
  // One address, defined per host: the connected socket in `handle`, or the
  // reason it could not connect.
  static std::string connect_address(const SocketAddress& address, Clock::time_point deadline, std::intptr_t& handle);
  std::intptr_t handle_;
};

}  // namespace orvane
