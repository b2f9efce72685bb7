/*
 * Serves OAuth2 requests over TLS, with one thread accepting and one worker per connection. A
 * worker goes through serve(), read_request() and respond(), which decides the answer from the
 * sets of live tokens and codes. The test's own calls change the same sets under the same mutex,
 * so a revocation counts from the next request on. Waits on sockets are cut into short slices, so
 * that every thread soon sees `stopping`; the destructor joins them all before it frees the socket
 * and the context they use.
 */
#include "support/token_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <openssl/err.h>
#include <openssl/sha.h>
#include <openssl/ssl.h>

#include "auth/access_token.h"
#include "support/scripted_imap_server.h"

namespace orvane::test_support {
namespace {

using Json = nlohmann::json;

// Longest single wait before `stopping` is looked at again. It must stay below 1000, because
// serve() puts it into the microseconds of a timeval, which must be less than a full second.
constexpr int kSliceMs = 50;
constexpr std::string_view kDeviceGrant = "urn:ietf:params:oauth:grant-type:device_code";

// Changes ASCII letters only, whatever the locale.
std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

struct Request {
  std::string method;
  std::string path;
  std::string body;
};

}  // namespace

std::map<std::string, std::string> parse_form(std::string_view body) { return form_fields(body); }

struct TokenServer::Impl {
  // The constructor sets these first four before it starts the acceptor, and nothing changes them
  // while threads run, so they are read without the mutex.
  Options options;
  SSL_CTX* context = nullptr;
  int listen_fd = -1;
  int port = 0;
  std::atomic<bool> stopping{false};

  // Guards all members below except `acceptor`.
  mutable std::mutex mutex;
  std::set<std::string> access_tokens;
  std::set<std::string> refresh_tokens;
  std::map<std::string, int> device_codes;  // code -> polls still pending
  // What approve() noted for a code; the exchange must bring the same redirect_uri and a verifier
  // that hashes to the challenge.
  struct Consent {
    std::string redirect_uri;
    std::string challenge;
  };
  std::map<std::string, Consent> authorization_codes;
  // Once set, it stays in force for all later /token requests.
  std::optional<Answer> forced;
  std::vector<std::map<std::string, std::string>> token_requests;
  int introspections = 0;
  // Shared by all kinds of token, so two tokens differ even if their random parts were equal.
  unsigned counter = 0;
  std::mt19937_64 random{std::random_device{}()};
  std::vector<std::thread> workers;
  std::thread acceptor;

  // Callers hold the mutex.
  std::string new_token(std::string_view kind) { return fmt::format("{}-{}-{:016x}", kind, ++counter, random()); }

  void run() {
    while (!stopping) {
      pollfd entry{listen_fd, POLLIN, 0};
      // Polling with a limit, instead of blocking in accept4, lets the loop see `stopping` when
      // nobody connects.
      if (::poll(&entry, 1, kSliceMs) <= 0) continue;
      const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      const std::lock_guard lock(mutex);
      // Finished workers stay in the list until the destructor joins them.
      workers.emplace_back([this, fd] { serve(fd); });
    }
  }

  // Repeats an OpenSSL call for as long as it merely ran into the socket's time slice, which
  // OpenSSL reports as WANT_READ or WANT_WRITE. False means that the peer closed, the connection
  // failed or the server is stopping.
  template <typename Call>
  bool retry(SSL* ssl, Call call) {
    for (;;) {
      // SSL_get_error also looks at this thread's error queue, so an old entry could make a mere
      // timeout look like a failure.
      ERR_clear_error();
      const int rc = call();
      if (rc > 0) return true;
      const int error = SSL_get_error(ssl, rc);
      if ((error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) || stopping) return false;
    }
  }

  bool write(SSL* ssl, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      std::size_t written = 0;
      // `done` moves only after a success, so a retry passes the same pointer and length, as
      // OpenSSL requires after an unfinished write.
      if (!retry(ssl, [&] { return SSL_write_ex(ssl, bytes.data() + done, bytes.size() - done, &written); })) {
        return false;
      }
      done += written;
    }
    return true;
  }

  // Reads until `input` holds at least `size` bytes.
  bool read_up_to(SSL* ssl, std::string& input, std::size_t size) {
    // One read may bring more than was asked for; the surplus stays in `input` for the caller.
    while (input.size() < size) {
      char buffer[4096];
      std::size_t received = 0;
      if (!retry(ssl, [&] { return SSL_read_ex(ssl, buffer, sizeof buffer, &received); })) return false;
      input.append(buffer, received);
    }
    return true;
  }

  std::optional<Request> read_request(SSL* ssl) {
    std::string input;
    std::size_t end;
    while ((end = input.find("\r\n\r\n")) == std::string::npos) {
      // Asking for one byte more than is there means one successful read per round. A head that
      // has not ended after 64 KiB is given up.
      if (input.size() > 64 * 1024 || !read_up_to(ssl, input, input.size() + 1)) return std::nullopt;
    }
    Request request;
    const std::string head = input.substr(0, end);
    std::string rest = input.substr(end + 4);
    // "POST /token HTTP/1.1" has its spaces at 4 and 11, so the path is the 6 characters from 5
    // on. A query would stay part of the path and match no endpoint.
    const std::size_t first_space = head.find(' ');
    const std::size_t second_space = head.find(' ', first_space + 1);
    request.method = head.substr(0, first_space);
    request.path = head.substr(first_space + 1, second_space - first_space - 1);
    std::size_t length = 0;
    bool expect_continue = false;
    // `at` stands on the line break before each header. The blank line was cut off with the body,
    // so the last header has no break after it and runs to the end of the head.
    for (std::size_t at = head.find("\r\n"); at != std::string::npos;) {
      const std::size_t next = head.find("\r\n", at + 2);
      const std::string line =
          lower(head.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2));
      // 15 is the length of "content-length:"; stoul skips the space after it. Without this header
      // the body counts as empty.
      if (line.starts_with("content-length:")) length = std::stoul(line.substr(15));
      if (line.starts_with("expect:") && line.find("100-continue") != std::string::npos) expect_continue = true;
      at = next;
    }
    // A client that sent this header may hold its body back until it gets the go-ahead; if the
    // whole body is already here, none is needed.
    if (expect_continue && rest.size() < length && !write(ssl, "HTTP/1.1 100 Continue\r\n\r\n")) return std::nullopt;
    if (!read_up_to(ssl, rest, length)) return std::nullopt;
    request.body = rest.substr(0, length);
    return request;
  }

  void serve(int fd) {
    // With these timeouts a blocking read or write returns after one slice, which gives retry()
    // its chance to stop.
    timeval slice{0, kSliceMs * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &slice, sizeof slice);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &slice, sizeof slice);
    SSL* ssl = SSL_new(context);
    SSL_set_fd(ssl, fd);
    if (retry(ssl, [&] { return SSL_accept(ssl); })) {
      if (const std::optional<Request> request = read_request(ssl)) {
        const Answer answer = respond(*request);
        // respond() has released the mutex by now, so the callback may call the server's public
        // methods without a deadlock, and it finds the tokens already changed.
        if (request->path == "/token" && options.before_token_answer) options.before_token_answer();
        constexpr std::string_view kReasons[] = {"OK", "Bad Request", "Unauthorized", "Not Found"};
        const std::string_view reason = answer.status == 200   ? kReasons[0]
                                        : answer.status == 401 ? kReasons[2]
                                        : answer.status == 404 ? kReasons[3]
                                                               : kReasons[1];
        write(ssl, fmt::format("HTTP/1.1 {} {}\r\nContent-Type: {}\r\n"
                               "Content-Length: {}\r\nConnection: close\r\n\r\n{}",
                               answer.status, reason, answer.content_type, answer.body.size(), answer.body));
        // Sends TLS's closing message, so that the client can tell a complete answer from one cut
        // off.
        SSL_shutdown(ssl);
      }
    }
    SSL_free(ssl);
    ::close(fd);
  }

  // Takes the mutex for the whole decision, so of two simultaneous requests with the same refresh
  // token or code just one can succeed. Callers must not hold it.
  Answer respond(const Request& request) {
    const std::map<std::string, std::string> form = parse_form(request.body);
    const std::lock_guard lock(mutex);
    if (request.method != "POST") return {404, R"({"error":"not_found"})"};
    if (request.path == "/introspect") {
      ++introspections;
      const auto token = form.find("token");
      if (token != form.end() && access_tokens.contains(token->second)) {
        return {200, Json{{"active", true}, {"username", options.user}}.dump()};
      }
      return {200, R"({"active":false})"};
    }
    if (request.path == "/devicecode") {
      if (form.count("client_id") == 0 || form.at("client_id") != options.client_id) {
        return error(400, "invalid_client",
                     "AADSTS700016: Application with identifier was not found in the directory.");
      }
      const std::string code = new_token("dc");
      device_codes[code] = options.pending_polls;
      return {200, Json{{"device_code", code},
                        {"user_code", "ORVN-TEST"},
                        {"verification_uri", options.verification_uri.empty()
                                                 ? fmt::format("https://localhost:{}/device", port)
                                                 : options.verification_uri},
                        {"expires_in", 900},
                        {"interval", 1},
                        {"message", "To sign in, use a web browser to open the page and enter the code."}}
                       .dump()};
    }
    if (request.path != "/token") return {404, R"({"error":"not_found"})"};
    // Recorded before any check, so token_requests() also shows requests that are refused or get
    // the forced answer.
    token_requests.push_back(form);
    // A forced answer leaves the tokens and codes alone: a refresh token sent with such a request
    // is still live afterwards.
    if (forced) {
      Answer answer = *forced;
      if (answer.echo_form) answer.body += request.body;
      return answer;
    }
    // A missing field reads as empty text, so the checks below treat both alike.
    const auto field = [&](const char* name) {
      const auto it = form.find(name);
      return it == form.end() ? std::string() : it->second;
    };
    if (field("client_id") != options.client_id) {
      return error(400, "unauthorized_client",
                   "AADSTS700016: Application with identifier was not found in the directory.");
    }
    const std::string grant = field("grant_type");
    if (grant == "client_credentials") {
      if (field("client_secret") != options.client_secret) {
        return error(401, "invalid_client", "AADSTS7000215: Invalid client secret provided.");
      }
      // No refresh token here: the application can ask again with its secret.
      return issue(false);
    }
    if (grant == "refresh_token") {
      const std::string token = field("refresh_token");
      // The erase is both the check and the retirement. The new token exists only in this answer,
      // so a client that loses it cannot repeat the request with the old one.
      if (refresh_tokens.erase(token) == 0) {
        return error(400, "invalid_grant", "AADSTS70008: The refresh token has expired or been revoked.");
      }
      return issue(true);
    }
    if (grant == kDeviceGrant) {
      const auto it = device_codes.find(field("device_code"));
      if (it == device_codes.end()) return error(400, "expired_token", "AADSTS70020: The device code expired.");
      // With pending_polls at 1, the first poll finds 1, lowers it to 0 and is told to wait; the
      // second finds 0 and gets its tokens. The code is then erased, and a third poll gets
      // expired_token.
      if (it->second > 0) {
        --it->second;
        return error(400, "authorization_pending", "AADSTS70016: Pending end-user authorization.");
      }
      device_codes.erase(it);
      return issue(true);
    }
    if (grant == "authorization_code") {
      const auto it = authorization_codes.find(field("code"));
      if (it == authorization_codes.end()) {
        return error(400, "invalid_grant", "Malformed auth code.");
      }
      // A copy, because the erase destroys the entry while the checks below still need it.
      const Consent consent = it->second;
      authorization_codes.erase(it);  // one exchange per code, right or wrong
      if (field("redirect_uri") != consent.redirect_uri) return error(400, "redirect_uri_mismatch", "Bad Request");
      if (s256(field("code_verifier")) != consent.challenge)
        return error(400, "invalid_grant", "Invalid code verifier.");
      return issue(true);
    }
    return error(400, "unsupported_grant_type", "AADSTS70003: The grant type is not supported.");
  }

  // Callers hold the mutex. A token is in its set before the answer is written, so it is live as
  // soon as the client sees it.
  Answer issue(bool with_refresh) {
    Json body{{"token_type", "Bearer"}, {"expires_in", options.expires_in}};
    body["access_token"] = *access_tokens.insert(new_token("at")).first;
    if (with_refresh) body["refresh_token"] = *refresh_tokens.insert(new_token("rt")).first;
    return {200, body.dump()};
  }

  // SHA-256 in base64url without padding, the form a PKCE challenge has.
  static std::string s256(std::string_view verifier) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string text;
    unsigned bits = 0;
    int count = 0;
    for (const unsigned char byte : digest) {
      // At most 4 bits are left over from the byte before, so 12 are in use at most, and older
      // ones shifted out at the top do not matter.
      bits = (bits << 8) | byte;
      count += 8;
      while (count >= 6) {
        count -= 6;
        text += kAlphabet[(bits >> count) & 63];
      }
    }
    // The 256 bits give 42 characters with 4 bits left; two zero bits fill these up to the 43rd.
    if (count > 0) text += kAlphabet[(bits << (6 - count)) & 63];
    return text;
  }

  static Answer error(int status, std::string_view code, std::string_view description) {
    return {status, Json{{"error", code}, {"error_description", description}}.dump()};
  }
};

TokenServer::TokenServer(Options options) : impl_(std::make_unique<Impl>()) {
  // Holds for the whole process: without it, writing to a connection that the client has closed
  // would end the test program.
  std::signal(SIGPIPE, SIG_IGN);
  impl_->options = std::move(options);
  impl_->context = tls_server_context(impl_->options.certificate, "the token server");
  impl_->listen_fd = listen_on_loopback(impl_->port);
  // Started last, since run() uses the socket and the workers use the options and the context.
  impl_->acceptor = std::thread([impl = impl_.get()] { impl->run(); });
}

TokenServer::~TokenServer() {
  impl_->stopping = true;
  // The acceptor goes first, so that no worker can be added after the list is taken.
  impl_->acceptor.join();
  std::vector<std::thread> workers;
  {
    const std::lock_guard lock(impl_->mutex);
    workers.swap(impl_->workers);
  }
  // Joined without the mutex, which a worker may still need in respond() to finish.
  for (std::thread& worker : workers) worker.join();
  ::close(impl_->listen_fd);
  SSL_CTX_free(impl_->context);
}

int TokenServer::port() const { return impl_->port; }

std::string TokenServer::url(std::string_view path) const {
  return fmt::format("https://localhost:{}{}", impl_->port, path);
}

std::string TokenServer::issue_access_token() {
  const std::lock_guard lock(impl_->mutex);
  return *impl_->access_tokens.insert(impl_->new_token("at")).first;
}

std::string TokenServer::issue_refresh_token() {
  const std::lock_guard lock(impl_->mutex);
  return *impl_->refresh_tokens.insert(impl_->new_token("rt")).first;
}

void TokenServer::revoke_access_tokens() {
  const std::lock_guard lock(impl_->mutex);
  impl_->access_tokens.clear();
}

// Device and authorization codes are kept, so they can still bring new refresh tokens.
void TokenServer::revoke_refresh_tokens() {
  const std::lock_guard lock(impl_->mutex);
  impl_->refresh_tokens.clear();
}

bool TokenServer::refresh_token_live(const std::string& token) const {
  const std::lock_guard lock(impl_->mutex);
  return impl_->refresh_tokens.contains(token);
}

// All checks come before the code is made, so an address that is refused leaves nothing behind.
std::string TokenServer::approve(std::string_view authorization_address) {
  const std::size_t question = authorization_address.find('?');
  if (question == std::string_view::npos) throw std::invalid_argument("no query in the authorisation address");
  const std::map<std::string, std::string> query = parse_form(authorization_address.substr(question + 1));
  const auto value = [&](const char* name) {
    const auto it = query.find(name);
    // A parameter that is there but empty counts as missing.
    if (it == query.end() || it->second.empty()) {
      throw std::invalid_argument(fmt::format("the authorisation address has no {}", name));
    }
    return it->second;
  };
  if (value("client_id") != impl_->options.client_id) throw std::invalid_argument("another client_id");
  if (value("response_type") != "code") throw std::invalid_argument("response_type is not code");
  if (value("code_challenge_method") != "S256") throw std::invalid_argument("code_challenge_method is not S256");
  const std::string challenge = value("code_challenge");
  const std::string redirect_uri = value("redirect_uri");
  const std::string state = value("state");
  const std::lock_guard lock(impl_->mutex);
  const std::string code = impl_->new_token("ac");
  impl_->authorization_codes[code] = {redirect_uri, challenge};
  return fmt::format("{}?code={}&state={}", redirect_uri, code, state);
}

void TokenServer::answer_token_requests(Answer answer) {
  const std::lock_guard lock(impl_->mutex);
  impl_->forced = std::move(answer);
}

// Returns a copy, which the test can read while workers go on adding requests.
std::vector<std::map<std::string, std::string>> TokenServer::token_requests() const {
  const std::lock_guard lock(impl_->mutex);
  return impl_->token_requests;
}

int TokenServer::introspections() const {
  const std::lock_guard lock(impl_->mutex);
  return impl_->introspections;
}

}  // namespace orvane::test_support
