#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

// TCP on the host's sockets: name lookup, the connection to the mail server,
// and a listener on this computer for a browser to come back to.
namespace orvane {

// One TCP address that a host name resolved to, in the host's socket-address
// form.
struct SocketAddress {
  int family = 0;
  int socket_type = 0;
  int protocol = 0;
  std::string bytes;  // the sockaddr exactly as the resolver returned it
  std::string text;   // numeric form ("127.0.0.1", "::1") for error texts
};

// Every TCP address of `host`:`port`, in the resolver's order. Returns by
// `deadline` and notices Ctrl+C meanwhile (InterruptRequested), even while
// the system resolver itself blocks. Throws std::runtime_error when the name
// does not resolve or the time runs out.
std::vector<SocketAddress> resolve_tcp_addresses(std::string_view host, int port,
                                                 std::chrono::steady_clock::time_point deadline);

// The system resolver's blocking lookup behind it.
std::vector<SocketAddress> resolve_tcp_addresses_blocking(const std::string& host, int port);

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

// Windows only; nothing calls these on POSIX hosts.

// Starts Winsock 2.2 once per process, before the first socket call; throws
// std::system_error when it cannot.
void ensure_winsock_started();

// Win32 and Winsock error codes with their system text in UTF-8 (the
// standard system category gives it in the ANSI code page, which would
// garble a UTF-8 log line).
const std::error_category& windows_error_category();

// The two places where the resolver differs between hosts, defined per host:
// the socket library readied before the first lookup (Winsock must be
// started; POSIX needs nothing), and the text of a getaddrinfo error code.
void prepare_host_sockets();
std::string resolver_error_text(int code);

}  // namespace orvane
