#include "platform/address_lookup.h"

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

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

}  // namespace orvane
