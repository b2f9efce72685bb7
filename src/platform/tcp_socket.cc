/*
 * Connects to a host by trying its resolved addresses in order, and moves ownership of the
 * resulting handle between TcpSocket objects. Waiting and closing are left to the per-host
 * functions.
 */
#include "platform/tcp_socket.h"

#include <stdexcept>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/address_lookup.h"

namespace orvane {

TcpSocket TcpSocket::connect(std::string_view host, int port, Clock::time_point deadline) {
  const std::vector<SocketAddress> addresses = resolve_tcp_addresses(host, port, deadline);
  std::string reasons;
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    // Each address gets an equal share of the time left, so one that drops
    // packets silently cannot starve the others.
    const auto now = Clock::now();
    const auto left = deadline > now ? deadline - now : Clock::duration{};
    // With 30 s left and three addresses the first gets 10 s; if it is refused at once, the second
    // gets about 15 s, and the last gets whatever remains.
    const auto share = left / static_cast<Clock::rep>(addresses.size() - i);
    std::intptr_t handle = -1;
    const std::string reason = connect_address(addresses[i], now + share, handle);
    if (handle != -1) return TcpSocket(handle);
    reasons += fmt::format("{}{}: {}", reasons.empty() ? "" : "; ", addresses[i].text, reason);
  }
  throw std::runtime_error(fmt::format("无法连接到 {}:{} ({})", host, port, reasons));
}

TcpSocket::TcpSocket(TcpSocket&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

TcpSocket& TcpSocket::operator=(TcpSocket&& other) noexcept {
  if (this != &other) {
    // Releases the socket held so far, which would leak once handle_ is overwritten.
    close();
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

TcpSocket::~TcpSocket() { close(); }

}  // namespace orvane
