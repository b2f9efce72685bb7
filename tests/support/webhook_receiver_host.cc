// Host-only: serves TLS from POSIX sockets.
#include "support/webhook_receiver.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include "auth/access_token.h"
#include "support/loopback_port.h"

namespace orvane::test_support {
namespace {

// Longest single wait, in milliseconds, in the accept poll, a socket read or write and a stalled
// answer's sleep. `stopping` is looked at between waits, so a silent client can't hold up the
// destructor.
constexpr int kSliceMs = 50;

std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

// One acceptor thread runs run(), and each accepted connection gets a worker in serve().
// `context`, `listen_fd` and `port` are set before the acceptor starts and are read without a
// lock; `mutex` guards `answer`, `requests` and `workers`.
struct WebhookReceiver::Impl {
  SSL_CTX* context = nullptr;
  int listen_fd = -1;
  int port = 0;
  std::atomic<bool> stopping{false};
  mutable std::mutex mutex;
  Answer answer;
  std::vector<Request> requests;
  std::vector<std::thread> workers;
  std::thread acceptor;

  void run() {
    while (!stopping) {
      pollfd entry{listen_fd, POLLIN, 0};
      if (::poll(&entry, 1, kSliceMs) <= 0) continue;
      const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      const std::lock_guard lock(mutex);
      workers.emplace_back([this, fd] { serve(fd); });
    }
  }

  // Repeats an OpenSSL call until it succeeds. The socket timeouts turn a silent peer into
  // WANT_READ or WANT_WRITE after each slice, which means try again unless the receiver is
  // stopping; any other error gives up.
  template <typename Call>
  bool retry(SSL* ssl, Call call) {
    for (;;) {
      // SSL_get_error also looks at this thread's error queue, where a leftover entry could make a
      // mere timeout look fatal.
      ERR_clear_error();
      const int rc = call();
      if (rc > 0) return true;
      const int error = SSL_get_error(ssl, rc);
      if ((error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) || stopping) return false;
    }
  }

  bool read_up_to(SSL* ssl, std::string& input, std::size_t size) {
    while (input.size() < size) {
      char buffer[4096];
      std::size_t received = 0;
      if (!retry(ssl, [&] { return SSL_read_ex(ssl, buffer, sizeof buffer, &received); })) return false;
      input.append(buffer, received);
    }
    return true;
  }

  bool write(SSL* ssl, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      std::size_t written = 0;
      // `done` moves only after a success, so a retry passes the same pointer and length, as
      // OpenSSL asks of a repeated write.
      if (!retry(ssl, [&] { return SSL_write_ex(ssl, bytes.data() + done, bytes.size() - done, &written); })) {
        return false;
      }
      done += written;
    }
    return true;
  }

  std::optional<Request> read_request(SSL* ssl) {
    std::string input;
    std::size_t end;
    while ((end = input.find("\r\n\r\n")) == std::string::npos) {
      // Asks for one byte more, but a read may bring up to 4096, with the start of the body among
      // them; `rest` keeps those.
      if (input.size() > 64 * 1024 || !read_up_to(ssl, input, input.size() + 1)) return std::nullopt;
    }
    const std::string head = input.substr(0, end);
    std::string rest = input.substr(end + 4);
    const std::size_t first_space = head.find(' ');
    const std::size_t second_space = head.find(' ', first_space + 1);
    if (head.substr(0, first_space) != "POST") return std::nullopt;
    Request request;
    // In "POST /a?b=c HTTP/1.1" the spaces are at 4 and 11, so the target is the 6 characters from
    // 5.
    request.target = head.substr(first_space + 1, second_space - first_space - 1);
    std::size_t length = 0;
    bool expect_continue = false;
    for (std::size_t at = head.find("\r\n"); at != std::string::npos;) {
      const std::size_t next = head.find("\r\n", at + 2);
      const std::string line = head.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
      const std::string lowered = lower(line);
      if (lowered.starts_with("content-length:")) length = std::stoul(lowered.substr(15));
      if (lowered.starts_with("content-type:")) {
        // Taken from the line as sent, not the lowered copy, so the value keeps its case; 13 is
        // the length of "content-type:".
        request.content_type = line.substr(line.find_first_not_of(' ', 13));
      }
      if (lowered.starts_with("expect:") && lowered.find("100-continue") != std::string::npos) expect_continue = true;
      at = next;
    }
    // A client that sent Expect may hold its body back until this interim answer; it is left out
    // when the body has already arrived whole.
    if (expect_continue && rest.size() < length && !write(ssl, "HTTP/1.1 100 Continue\r\n\r\n")) return std::nullopt;
    if (!read_up_to(ssl, rest, length)) return std::nullopt;
    request.body = rest.substr(0, length);
    return request;
  }

  void serve(int fd) {
    timeval slice{0, kSliceMs * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &slice, sizeof slice);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &slice, sizeof slice);
    SSL* ssl = SSL_new(context);
    SSL_set_fd(ssl, fd);
    if (retry(ssl, [&] { return SSL_accept(ssl); })) {
      if (std::optional<Request> request = read_request(ssl)) {
        Answer given;
        {
          const std::lock_guard lock(mutex);
          // Recorded before the answer goes out, so a client that has its answer will find its
          // request in requests(). The answer is copied so that the lock isn't held while writing
          // or stalling.
          requests.push_back(std::move(*request));
          given = answer;
        }
        if (given.stall) {
          while (!stopping) std::this_thread::sleep_for(std::chrono::milliseconds(kSliceMs));
        } else {
          write(ssl, fmt::format("HTTP/1.1 {} {}\r\nContent-Type: application/json\r\n"
                                 "Content-Length: {}\r\nConnection: close\r\n\r\n{}",
                                 given.status, given.status == 200 ? "OK" : "Error", given.body.size(), given.body));
          SSL_shutdown(ssl);
        }
      }
    }
    SSL_free(ssl);
    ::close(fd);
  }
};

WebhookReceiver::WebhookReceiver(Options options) : impl_(std::make_unique<Impl>()) {
  // Writing to a connection the client has closed would otherwise end the whole test process; the
  // setting is process-wide.
  std::signal(SIGPIPE, SIG_IGN);
  impl_->context = tls_server_context(options.certificate, "the webhook receiver");
  impl_->listen_fd = listen_on_loopback(impl_->port);
  impl_->acceptor = std::thread([impl = impl_.get()] { impl->run(); });
}

WebhookReceiver::~WebhookReceiver() {
  impl_->stopping = true;
  // The acceptor goes first, so that no worker is added after the swap. The workers are joined
  // without the lock, because serve() takes it to record a request, and the socket and context are
  // released only once no thread uses them.
  impl_->acceptor.join();
  std::vector<std::thread> workers;
  {
    const std::lock_guard lock(impl_->mutex);
    workers.swap(impl_->workers);
  }
  for (std::thread& worker : workers) worker.join();
  ::close(impl_->listen_fd);
  SSL_CTX_free(impl_->context);
}

std::string WebhookReceiver::url(std::string_view path_and_query) const {
  return fmt::format("https://localhost:{}{}", impl_->port, path_and_query);
}

void WebhookReceiver::answer(Answer answer) {
  const std::lock_guard lock(impl_->mutex);
  impl_->answer = std::move(answer);
}

std::vector<WebhookReceiver::Request> WebhookReceiver::requests() const {
  const std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

std::optional<std::string> query_field(const std::string& target, std::string_view name) {
  const std::size_t question = target.find('?');
  if (question == std::string::npos) return std::nullopt;
  const std::map<std::string, std::string> fields = form_fields(std::string_view(target).substr(question + 1));
  const auto it = fields.find(std::string(name));
  if (it == fields.end()) return std::nullopt;
  return it->second;
}

}  // namespace orvane::test_support
