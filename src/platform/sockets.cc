#include "platform/sockets.h"

// getaddrinfo, its structures and its flags have the same names on both
// hosts; only the headers that declare them differ.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <sys/socket.h>
#endif

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "platform/console.h"

namespace orvane {
namespace {

// Shared between the caller and the lookup thread, which may outlive the call
// when the caller gives up.
struct Lookup {
  std::mutex mutex;
  std::condition_variable done_signal;
  bool done = false;
  std::vector<SocketAddress> addresses;
  std::exception_ptr failure;
};

}  // namespace

std::vector<SocketAddress> resolve_tcp_addresses(std::string_view host, int port,
                                                 std::chrono::steady_clock::time_point deadline) {
  // The system resolver cannot be cancelled and may block for many seconds
  // on a dead name server, so it runs on a thread of its own; when the time
  // runs out or Ctrl+C arrives the thread is left to finish on its own.
  auto lookup = std::make_shared<Lookup>();
  std::thread([lookup, name = std::string(host), port] {
    std::vector<SocketAddress> addresses;
    std::exception_ptr failure;
    try {
      addresses = resolve_tcp_addresses_blocking(name, port);
    } catch (...) {
      failure = std::current_exception();
    }
    const std::lock_guard lock(lookup->mutex);
    lookup->addresses = std::move(addresses);
    lookup->failure = failure;
    lookup->done = true;
    lookup->done_signal.notify_all();
  }).detach();

  std::unique_lock lock(lookup->mutex);
  while (!lookup->done_signal.wait_for(lock, std::chrono::milliseconds(100), [&] { return lookup->done; })) {
    if (interrupt_requested()) throw InterruptRequested{};
    if (std::chrono::steady_clock::now() >= deadline) {
      throw std::runtime_error(fmt::format("解析服务器地址 {} 超时", host));
    }
  }
  if (lookup->failure) std::rethrow_exception(lookup->failure);
  return std::move(lookup->addresses);
}

// Host names are ASCII here (the server name is a build constant), so the
// ANSI resolver is enough on Windows too.
std::vector<SocketAddress> resolve_tcp_addresses_blocking(const std::string& host, int port) {
  prepare_host_sockets();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_ADDRCONFIG;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (rc != 0) {
    throw std::runtime_error(fmt::format("无法解析服务器地址 {}: {}", host, resolver_error_text(rc)));
  }
  const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owner(found, freeaddrinfo);

  std::vector<SocketAddress> addresses;
  for (const addrinfo* a = found; a; a = a->ai_next) {
    SocketAddress address{a->ai_family,
                          a->ai_socktype,
                          a->ai_protocol,
                          std::string(reinterpret_cast<const char*>(a->ai_addr), a->ai_addrlen),
                          {}};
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

TcpSocket TcpSocket::connect(std::string_view host, int port, Clock::time_point deadline) {
  const std::vector<SocketAddress> addresses = resolve_tcp_addresses(host, port, deadline);
  std::string reasons;
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    // Each address gets an equal share of the time left, so one that drops
    // packets silently cannot starve the others.
    const auto now = Clock::now();
    const auto left = deadline > now ? deadline - now : Clock::duration{};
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
    close();
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

TcpSocket::~TcpSocket() { close(); }

}  // namespace orvane
