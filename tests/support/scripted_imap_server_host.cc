/*
 * Plays a fixed list of IMAP steps to real clients over TLS on the loopback interface, and builds
 * the reply texts such lists need. The script builders only append steps; a background thread
 * accepts connections one by one and runs the whole list for each, with tags and unread input
 * starting afresh. What the clients sent is gathered under one mutex, which the accessors lock to
 * return copies to the test's thread. The two plain listeners at the end share just the port
 * helper and the polling interval with the TLS server.
 */
#include "support/scripted_imap_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace orvane::test_support {
namespace {

// Upper bound on one blocking wait, in milliseconds, and so on how late the loops below notice a
// stop. It must stay under 1000, because serve() puts it into the microseconds field of a timeval.
constexpr int kSliceMs = 50;

// Continues the search behind each inserted text, so a replacement that itself contains `from` is
// not expanded again and the loop ends.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace

ImapScript& ImapScript::send(std::string bytes) {
  steps_.push_back({.kind = Step::Kind::send, .text = std::move(bytes)});
  return *this;
}
ImapScript& ImapScript::expect(std::string command) {
  steps_.push_back({.kind = Step::Kind::expect, .text = std::move(command)});
  return *this;
}
// Two steps, not one: a command that fails the expect step ends the connection before the reply is
// sent.
ImapScript& ImapScript::answer(std::string command, std::string reply) {
  return expect(std::move(command)).send(std::move(reply));
}
ImapScript& ImapScript::stall() {
  steps_.push_back({.kind = Step::Kind::stall});
  return *this;
}
ImapScript& ImapScript::close() {
  steps_.push_back({.kind = Step::Kind::close});
  return *this;
}
ImapScript& ImapScript::reset() {
  steps_.push_back({.kind = Step::Kind::reset});
  return *this;
}
ImapScript& ImapScript::drop() {
  steps_.push_back({.kind = Step::Kind::drop});
  return *this;
}
ImapScript& ImapScript::dribble(std::string bytes, std::chrono::milliseconds interval) {
  steps_.push_back({.kind = Step::Kind::dribble, .text = std::move(bytes), .interval = interval});
  return *this;
}
ImapScript& ImapScript::call(std::function<void()> action) {
  steps_.push_back({.kind = Step::Kind::call, .action = std::move(action)});
  return *this;
}

ImapScript logged_in_script() {
  return ImapScript()
      .send("* OK [CAPABILITY IMAP4rev1] scripted server ready\r\n")
      .answer("CAPABILITY", "* CAPABILITY IMAP4rev1 AUTH=PLAIN\r\n{tag} OK done\r\n")
      .expect()
      .send("{tag} OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] Logged in\r\n");
}

// The server thread reads the script, context and listening socket without a lock, so they must be
// set before it starts and stay unchanged until it is joined.
struct ScriptedImapServer::Impl {
  ImapScript script;
  SSL_CTX* context = nullptr;
  int listen_fd = -1;
  int port = 0;
  std::atomic<bool> stopping{false};

  // Guards the fields from here down to `busy`, which the server thread writes while a test reads
  // them.
  mutable std::mutex mutex;
  mutable std::condition_variable idle_signal;
  std::vector<std::string> commands;
  std::vector<std::string> mismatches;
  int connections = 0;
  int handshakes = 0;
  bool busy = false;

  std::thread thread;

  // One accepted connection.
  struct Session {
    int fd;
    SSL* ssl;
    // Bytes received but not yet consumed. A client may send several commands in one go, and the
    // later ones wait here for the next read_command().
    std::string input;
    // Tags of this connection's commands, oldest first; with_tags() looks at the last two.
    std::vector<std::string> tags;
  };

  void run() {
    while (!stopping) {
      pollfd entry{listen_fd, POLLIN, 0};
      // Waits with a time limit instead of blocking in accept, so that `stopping` is checked again
      // at least every 50 ms while no client comes.
      if (::poll(&entry, 1, kSliceMs) <= 0) continue;
      const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      {
        // The count and `busy` change under one lock, so a test that sees the new connection
        // counted can't find the server idle before serve() has finished with it.
        const std::lock_guard lock(mutex);
        ++connections;
        busy = true;
      }
      serve(fd);
      const std::lock_guard lock(mutex);
      busy = false;
      idle_signal.notify_all();
    }
  }

  void serve(int fd) {
    // Short socket time limits turn every blocking TLS call into a retry
    // loop that notices the server stopping.
    timeval slice{0, kSliceMs * 1000};
    // With these limits a read or write that makes no progress for 50 ms returns, which OpenSSL
    // reports as "want read" or "want write"; retry() then decides whether to go on.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &slice, sizeof slice);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &slice, sizeof slice);
    Session session{fd, SSL_new(context), {}, {}};
    SSL_set_fd(session.ssl, fd);
    // A failed handshake skips all the steps but still passes through the clean-up at the end,
    // which releases the TLS object and the socket.
    bool ended = !retry([&] { return SSL_accept(session.ssl); }, session);
    if (!ended) {
      const std::lock_guard lock(mutex);
      ++handshakes;
    }
    bool reset = false;
    bool drop = false;
    for (const ImapScript::Step& step : script.steps()) {
      if (ended) break;
      switch (step.kind) {
        case ImapScript::Step::Kind::send:
          ended = !write(session, with_tags(step.text, session));
          break;
        case ImapScript::Step::Kind::expect: {
          const std::optional<std::string> command = read_command(session);
          if (!command) {
            ended = true;
          } else if (!step.text.empty() && *command != step.text) {
            const std::lock_guard lock(mutex);
            mismatches.push_back("expected \"" + step.text + "\", received \"" + *command + "\"");
            ended = true;
          }
          break;
        }
        case ImapScript::Step::Kind::stall:
          // read_command() does the recording; the loop ends when it returns nothing, on the
          // client's close, a connection error or the server stopping.
          while (read_command(session)) {
          }
          ended = true;
          break;
        case ImapScript::Step::Kind::close:
          ended = true;
          break;
        case ImapScript::Step::Kind::reset:
          reset = true;
          ended = true;
          break;
        case ImapScript::Step::Kind::drop:
          drop = true;
          ended = true;
          break;
        case ImapScript::Step::Kind::dribble:
          for (const char c : with_tags(step.text, session)) {
            // A write that succeeds at once never looks at `stopping` in retry(), so a long
            // dribble has to check it for each byte. A stop can still be held up by one
            // `interval`.
            if (stopping || !write(session, std::string(1, c))) {
              ended = true;
              break;
            }
            std::this_thread::sleep_for(step.interval);
          }
          break;
        case ImapScript::Step::Kind::call:
          step.action();
          break;
      }
    }
    if (!ended) read_command(session);  // the script is over: wait for the client's close, or a surplus command
    if (reset) {
      // Lingering switched on with a time of zero makes the close below discard unsent data and
      // send RST instead of FIN.
      linger abort{1, 0};
      setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    } else if (!drop) {
      SSL_shutdown(session.ssl);
    }
    // SSL_set_fd leaves the descriptor with the caller, so freeing the TLS object does not close
    // it and the socket needs its own close, after this.
    SSL_free(session.ssl);
    ::close(fd);
  }

  // Repeats a blocking TLS call that ran into the socket time limit; false
  // when it failed or the server is stopping.
  template <typename Call>
  bool retry(Call call, Session& session) {
    for (;;) {
      // SSL_get_error also looks at the thread's error queue, so an old entry left there would
      // make a mere time-out look like a failure.
      ERR_clear_error();
      const int rc = call();
      if (rc > 0) return true;
      const int error = SSL_get_error(session.ssl, rc);
      if ((error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) || stopping) return false;
    }
  }

  bool write(Session& session, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      std::size_t written = 0;
      // OpenSSL wants an interrupted write repeated with the same arguments. `done` moves only
      // after a success, so each retry passes the same pointer and length.
      if (!retry([&] { return SSL_write_ex(session.ssl, bytes.data() + done, bytes.size() - done, &written); },
                 session)) {
        return false;
      }
      done += written;
    }
    return true;
  }

  // The next command line, recorded without its tag; nullopt when the
  // client closed the connection or the server is stopping.
  std::optional<std::string> read_command(Session& session) {
    std::size_t end;
    // Searches the whole buffer again after each read, so a CRLF split over two reads is still
    // found. An unfinished line is not recorded when the connection ends.
    while ((end = session.input.find("\r\n")) == std::string::npos) {
      char buffer[4096];
      std::size_t received = 0;
      if (!retry([&] { return SSL_read_ex(session.ssl, buffer, sizeof buffer, &received); }, session)) {
        return std::nullopt;
      }
      session.input.append(buffer, received);
    }
    const std::string line = session.input.substr(0, end);
    session.input.erase(0, end + 2);
    // A line without a space is no command but data a command asked for (a
    // SASL response, or the empty line that answers a challenge): recorded
    // whole, and "{tag}" still names the command.
    const std::size_t space = line.find(' ');
    // "a2 LOGIN x y" gives the tag "a2" and the command "LOGIN x y": only the first space splits.
    if (space != std::string::npos) session.tags.push_back(line.substr(0, space));
    std::string command = space == std::string::npos ? line : line.substr(space + 1);
    const std::lock_guard lock(mutex);
    commands.push_back(command);
    return command;
  }

  // With tags a1 and a2 received, "{tag-1}" becomes a1 and "{tag}" a2. Where there is no such
  // command yet, "*" stands in, which makes the line an untagged response. Works on a copy, so the
  // step keeps its placeholders for the next connection.
  static std::string with_tags(std::string bytes, const Session& session) {
    const std::size_t count = session.tags.size();
    bytes = replace_all(std::move(bytes), "{tag-1}", count >= 2 ? session.tags[count - 2] : "*");
    return replace_all(std::move(bytes), "{tag}", count >= 1 ? session.tags[count - 1] : "*");
  }
};

ScriptedImapServer::ScriptedImapServer(ImapScript script, const CertificateFiles& certificate, TlsVersions versions)
    : impl_(std::make_unique<Impl>()) {
  std::signal(SIGPIPE, SIG_IGN);  // a client that hung up must fail a write, not end the tests
  impl_->script = std::move(script);
  impl_->context = tls_server_context(certificate, "the scripted server");
  if (versions == TlsVersions::tls_1_1_only) {
    // OpenSSL 3 offers TLS 1.1 only at security level 0.
    SSL_CTX_set_security_level(impl_->context, 0);
    // The lowest and highest version are both pinned, which leaves TLS 1.1 as the one version on
    // offer.
    SSL_CTX_set_min_proto_version(impl_->context, TLS1_1_VERSION);
    SSL_CTX_set_max_proto_version(impl_->context, TLS1_1_VERSION);
  }
  impl_->listen_fd = listen_on_loopback(impl_->port);
  // Started last, since run() uses the context and the listening socket at once.
  impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
}

ScriptedImapServer::~ScriptedImapServer() {
  // The thread must be joined before the socket is closed and the context freed, as it may be
  // using both until then.
  impl_->stopping = true;
  impl_->thread.join();
  ::close(impl_->listen_fd);
  SSL_CTX_free(impl_->context);
}

int ScriptedImapServer::port() const { return impl_->port; }

std::vector<std::string> ScriptedImapServer::commands() const {
  const std::lock_guard lock(impl_->mutex);
  return impl_->commands;
}

std::vector<std::string> ScriptedImapServer::mismatches() const {
  const std::lock_guard lock(impl_->mutex);
  return impl_->mismatches;
}

int ScriptedImapServer::connections() const {
  const std::lock_guard lock(impl_->mutex);
  return impl_->connections;
}

int ScriptedImapServer::handshakes() const {
  const std::lock_guard lock(impl_->mutex);
  return impl_->handshakes;
}

bool ScriptedImapServer::wait_until_idle(std::chrono::milliseconds limit) const {
  std::unique_lock lock(impl_->mutex);
  // `busy` is set once a connection is accepted, so this returns true at once if none has been. To
  // wait for a certain session, first make sure that its client has connected.
  return impl_->idle_signal.wait_for(lock, limit, [&] { return !impl_->busy; });
}

SilentTcpListener::SilentTcpListener() { fd_ = listen_on_loopback(port_); }

SilentTcpListener::~SilentTcpListener() { ::close(fd_); }

PlainTextListener::PlainTextListener() {
  fd_ = listen_on_loopback(port_);
  thread_ = std::thread([this] {
    while (!stopping_) {
      pollfd entry{fd_, POLLIN, 0};
      if (::poll(&entry, 1, kSliceMs) <= 0) continue;
      const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      constexpr std::string_view kGreeting = "* OK [CAPABILITY IMAP4rev1] plain text server ready\r\n";
      ::send(fd, kGreeting.data(), kGreeting.size(), MSG_NOSIGNAL);
      // Waits up to five seconds for the client's data or hang-up. `stopping_` is not checked
      // meanwhile, so the destructor can take that long while a client stays connected and silent.
      pollfd client{fd, POLLIN, 0};
      ::poll(&client, 1, 5000);
      ::close(fd);
    }
  });
}

PlainTextListener::~PlainTextListener() {
  stopping_ = true;
  thread_.join();
  ::close(fd_);
}

// UID 7 with the message "hello" and no sequence gives "* 7 FETCH (UID 7 BODY[] {5}", the five
// bytes, ")" and the tagged line. The default tag stays a placeholder until the server sends the
// reply. The length is counted before that, so `message` must not contain a placeholder itself.
std::string fetch_reply(int uid, std::string_view message, std::string_view tag, int sequence) {
  return fmt::format("* {} FETCH (UID {} BODY[] {{{}}}\r\n{})\r\n{} OK Fetch completed\r\n",
                     sequence == 0 ? uid : sequence, uid, message.size(), message, tag);
}

// The pairs (1, 5) and (2, 9) give "* 1 FETCH (UID 5)" and "* 2 FETCH (UID 9)"; an empty list
// gives just the tagged line, as for a FETCH that matches nothing.
std::string uid_pairs_reply(const std::vector<std::pair<int, int>>& messages) {
  std::string reply;
  for (const auto& [sequence, uid] : messages) reply += fmt::format("* {} FETCH (UID {})\r\n", sequence, uid);
  return reply + "{tag} OK Fetch completed\r\n";
}

std::string uids_reply(const std::vector<int>& numbers) {
  std::vector<std::pair<int, int>> messages;
  for (const int number : numbers) messages.emplace_back(number, number);
  return uid_pairs_reply(messages);
}

}  // namespace orvane::test_support
