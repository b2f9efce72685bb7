#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace orvane::bench {

// A TCP relay on 127.0.0.1 that stands in for a distant server: every chunk
// it reads is held `one_way` before it is passed on, in each direction, so
// that a command and its answer cost one round trip of twice that. The link
// itself is as fast as loopback (no bandwidth limit), which is what a WAN to
// a well-connected server looks like for mail-sized messages.
//
//   LatencyRelay relay(dovecot.port(), 25ms);  // 50 ms round trip
//   ... connect to localhost:relay.port() ...
//
// It listens on a free port. The destructor closes every connection and
// waits for its threads.
class LatencyRelay {
 public:
  LatencyRelay(int target_port, std::chrono::milliseconds one_way);
  ~LatencyRelay();
  LatencyRelay(const LatencyRelay&) = delete;
  LatencyRelay& operator=(const LatencyRelay&) = delete;

  int port() const { return port_; }

 private:
  struct Link;
  void accept_loop();

  int target_port_;
  std::chrono::milliseconds one_way_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::vector<std::unique_ptr<Link>> links_;
  std::thread acceptor_;
};

}  // namespace orvane::bench
