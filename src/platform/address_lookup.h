#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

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

// The system resolver's blocking lookup behind it, defined per host.
std::vector<SocketAddress> resolve_tcp_addresses_blocking(const std::string& host, int port);

}  // namespace orvane
