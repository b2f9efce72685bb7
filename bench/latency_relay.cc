/*
 * Accepts loopback connections, opens a matching one to the target port for each, and copies bytes
 * both ways with a delay. One accept thread makes a Link per client; a Link owns both sockets and
 * two DelayedPipes, one per direction. In each pipe a reader thread stamps chunks with a due time
 * and queues them, and a writer thread sends them when due. Teardown runs from the outside in:
 * accept thread, then the links, whose sockets are shut down before their threads are joined and
 * closed only afterwards.
 */
#include "latency_relay.h"

#include <condition_variable>
#include <deque>
#include <stdexcept>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvane::bench {
namespace {

using Clock = std::chrono::steady_clock;

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Without this, Nagle's algorithm could hold small writes back for an acknowledgement and add to
// the configured delay.
void no_delay(int fd) {
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

bool write_all(int fd, const std::string& bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a closed
    // peer into an error instead of a SIGPIPE that would end the process.
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// One direction of a connection: what is read from `from` is written to `to`
// once it has been held long enough. An empty chunk stands for the end.
class DelayedPipe {
 public:
  DelayedPipe(int from, int to, std::chrono::milliseconds delay) : from_(from), to_(to), delay_(delay) {
    reader_ = std::thread([this] { read_loop(); });
    writer_ = std::thread([this] { write_loop(); });
  }
  // The reader may be blocked in recv, which stopping_ does not interrupt, so the owner must shut
  // the sockets down first. Chunks still queued are dropped.
  ~DelayedPipe() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    reader_.join();
    writer_.join();
  }
  DelayedPipe(const DelayedPipe&) = delete;
  DelayedPipe& operator=(const DelayedPipe&) = delete;

 private:
  struct Chunk {
    Clock::time_point due;
    std::string bytes;
  };

  void read_loop() {
    std::string buffer(64 * 1024, '\0');
    for (;;) {
      const ssize_t n = ::recv(from_, buffer.data(), buffer.size(), 0);
      {
        std::lock_guard lock(mutex_);
        // The due time counts from arrival, so delays overlap: with 25 ms, chunks read at 0 and 5
        // ms leave at 25 and 30 ms. A recv error queues the same end mark as a close.
        chunks_.push_back({Clock::now() + delay_, n > 0 ? buffer.substr(0, static_cast<std::size_t>(n)) : ""});
      }
      changed_.notify_all();
      if (n <= 0) return;
    }
  }

  void write_loop() {
    for (;;) {
      Chunk chunk;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopping_ || !chunks_.empty(); });
        if (stopping_) return;
        chunk = std::move(chunks_.front());
        chunks_.pop_front();
      }
      // Sleeps without the lock, so the reader can keep queueing meanwhile.
      std::this_thread::sleep_until(chunk.due);
      // Only the sending side is shut, after all earlier chunks, so the opposite direction can
      // still finish.
      if (chunk.bytes.empty() || !write_all(to_, chunk.bytes)) {
        ::shutdown(to_, SHUT_WR);
        return;
      }
    }
  }

  int from_;
  int to_;
  std::chrono::milliseconds delay_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Chunk> chunks_;
  bool stopping_ = false;
  std::thread reader_;
  std::thread writer_;
};

}  // namespace

struct LatencyRelay::Link {
  Link(int client_fd, int server_fd, std::chrono::milliseconds delay)
      : client(client_fd),
        server(server_fd),
        upstream(std::make_unique<DelayedPipe>(client_fd, server_fd, delay)),
        downstream(std::make_unique<DelayedPipe>(server_fd, client_fd, delay)) {}
  ~Link() {
    // Wakes both readers; the pipes then end.
    ::shutdown(client, SHUT_RDWR);
    ::shutdown(server, SHUT_RDWR);
    // Joins the threads before the descriptors are closed, as a closed number could be reused
    // while a thread still holds it.
    upstream.reset();
    downstream.reset();
    ::close(client);
    ::close(server);
  }
  int client;
  int server;
  std::unique_ptr<DelayedPipe> upstream;
  std::unique_ptr<DelayedPipe> downstream;
};

LatencyRelay::LatencyRelay(int target_port, std::chrono::milliseconds one_way)
    : target_port_(target_port), one_way_(one_way) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Port 0 lets the system pick a free port; getsockname reads it back.
  sockaddr_in address = loopback(0);
  socklen_t size = sizeof address;
  if (::bind(listen_fd_, reinterpret_cast<const sockaddr*>(&address), size) != 0 || ::listen(listen_fd_, 16) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    ::close(listen_fd_);
    throw std::runtime_error("latency relay: cannot listen on a free port");
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

LatencyRelay::~LatencyRelay() {
  stopping_ = true;
  acceptor_.join();
  ::close(listen_fd_);
  std::lock_guard lock(mutex_);
  links_.clear();
}

void LatencyRelay::accept_loop() {
  while (!stopping_) {
    pollfd waiting{listen_fd_, POLLIN, 0};
    // The 50 ms limit lets the loop notice stopping_ when no client comes.
    if (::poll(&waiting, 1, 50) <= 0) continue;
    const int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in target = loopback(target_port_);
    if (::connect(server, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
      ::close(server);
      ::close(client);
      continue;
    }
    no_delay(client);
    no_delay(server);
    std::lock_guard lock(mutex_);
    links_.push_back(std::make_unique<Link>(client, server, one_way_));
  }
}

}  // namespace orvane::bench
