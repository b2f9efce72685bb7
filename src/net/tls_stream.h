#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string_view>

namespace orvane {

// A client TLS connection over TCP: TLS 1.2 or newer, the server's chain
// verified against the host's trust store and its certificate checked for
// the name that was dialled. Every wait is bounded and notices Ctrl+C
// (InterruptRequested). Failures are std::runtime_error with a description
// of what failed.
class TlsStream {
 public:
  // Connects to `host`:`port` (every resolved address in turn) and completes
  // the handshake, sending `host` as the server name, all within `timeout`.
  static std::unique_ptr<TlsStream> connect(std::string_view host, int port, std::chrono::milliseconds timeout);

  ~TlsStream();
  TlsStream(const TlsStream&) = delete;
  TlsStream& operator=(const TlsStream&) = delete;

  // Reads what is there, at most `size` bytes, once any arrive; 0 when the
  // server has closed the connection. Throws when nothing arrives within
  // `silence` or the connection fails.
  std::size_t read_some(char* data, std::size_t size, std::chrono::milliseconds silence);

  // Writes all of `bytes`; throws when the connection fails or no progress
  // is possible within `silence`.
  void write_all(std::string_view bytes, std::chrono::milliseconds silence);

  // Sends the TLS close notice if that can be done at once, then closes the
  // socket. Safe to call more than once; later reads and writes fail.
  void close() noexcept;

 private:
  struct State;
  explicit TlsStream(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace orvane
