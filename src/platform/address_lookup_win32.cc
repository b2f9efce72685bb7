/*
 * Resolves a host and port through Winsock's getaddrinfo and copies each result into a
 * SocketAddress that owns its bytes. The call blocks, and it either returns at least one address
 * or throws.
 */
#include "platform/address_lookup.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <memory>
#include <stdexcept>
#include <system_error>

#include <fmt/format.h>

#include "platform/winsock_support.h"

namespace orvane {

// Host names are ASCII here (the server name is a build constant), so the
// ANSI resolver is enough.
std::vector<SocketAddress> resolve_tcp_addresses_blocking(const std::string& host, int port) {
  // Winsock must be started first, or getaddrinfo fails.
  ensure_winsock_started();
  addrinfo hints{};
  // Both IPv4 and IPv6 are accepted; the stream type keeps an address from coming back once per
  // socket type.
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_ADDRCONFIG;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (rc != 0) {
    throw std::runtime_error(fmt::format("无法解析服务器地址 {}: {}", host, windows_error_category().message(rc)));
  }
  // Frees the whole list on every exit, including a throw in the loop.
  const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owner(found, freeaddrinfo);

  std::vector<SocketAddress> addresses;
  for (const addrinfo* a = found; a; a = a->ai_next) {
    SocketAddress address{a->ai_family,
                          a->ai_socktype,
                          a->ai_protocol,
                          std::string(reinterpret_cast<const char*>(a->ai_addr), a->ai_addrlen),
                          {}};
    // The numeric form needs no reverse lookup; on failure the text stays empty and the address is
    // kept.
    char text[NI_MAXHOST];
    if (getnameinfo(a->ai_addr, static_cast<socklen_t>(a->ai_addrlen), text, sizeof text, nullptr, 0, NI_NUMERICHOST) ==
        0) {
      address.text = text;
    }
    addresses.push_back(std::move(address));
  }
  if (addresses.empty()) throw std::runtime_error(fmt::format("服务器地址 {} 没有可用的 TCP 地址", host));
  return addresses;
}

}  // namespace orvane
