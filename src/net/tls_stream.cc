#include "net/tls_stream.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <climits>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "platform/console.h"
#include "platform/server_chain.h"
#include "platform/sockets.h"

namespace orvane {
namespace {

using Clock = std::chrono::steady_clock;

struct SslContextFree {
  void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
struct SslFree {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};

// The reasons queued by OpenSSL, oldest first, emptying the queue.
std::string take_openssl_errors() {
  std::string text;
  while (const unsigned long code = ERR_get_error()) {
    const char* reason = ERR_reason_error_string(code);
    char full[256];
    if (!reason) {
      ERR_error_string_n(code, full, sizeof full);
      reason = full;
    }
    if (!text.empty()) text += "; ";
    text += reason;
  }
  return text;
}

bool is_ip_literal(const std::string& host) {
  ASN1_OCTET_STRING* address = a2i_IPADDRESS(host.c_str());
  ERR_clear_error();
  if (!address) return false;
  ASN1_OCTET_STRING_free(address);
  return true;
}

// The server's name as a certificate must carry it: a DNS name or IP address
// among its subject alternative names. The subject's common name never
// counts, not even in a certificate without such names.
bool certificate_names(X509* certificate, const std::string& host) {
  if (is_ip_literal(host)) return X509_check_ip_asc(certificate, host.c_str(), 0) == 1;
  return X509_check_host(certificate, host.c_str(), host.size(),
                         X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS | X509_CHECK_FLAG_NEVER_CHECK_SUBJECT, nullptr) == 1;
}

std::string der_of(X509* certificate) {
  unsigned char* bytes = nullptr;
  const int length = i2d_X509(certificate, &bytes);
  if (length <= 0) return {};
  std::string der(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
  OPENSSL_free(bytes);
  return der;
}

// Verification by the host's own chain engine instead of OpenSSL's, for the
// certificates the server sent; the name is then checked as on every host.
struct HostChainCheck {
  std::string host;
  Clock::time_point deadline;
  std::string reason;  // why the engine refused, for the log line

  static int verify(X509_STORE_CTX* store, void* self) {
    auto& check = *static_cast<HostChainCheck*>(self);
    X509* leaf = X509_STORE_CTX_get0_cert(store);
    std::vector<std::string> chain{der_of(leaf)};
    if (STACK_OF(X509)* sent = X509_STORE_CTX_get0_untrusted(store)) {
      for (int i = 0; i < sk_X509_num(sent); ++i) {
        X509* certificate = sk_X509_value(sent, i);
        if (X509_cmp(certificate, leaf) != 0) chain.push_back(der_of(certificate));
      }
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(check.deadline - Clock::now());
    std::optional<std::string> refusal;
    try {
      refusal = host_server_chain_verdict(chain, check.host, left);
    } catch (const std::exception& e) {
      refusal = e.what();
    }
    if (!refusal && !certificate_names(leaf, check.host)) {
      refusal = X509_verify_cert_error_string(X509_V_ERR_HOSTNAME_MISMATCH);
    }
    if (!refusal) return 1;
    check.reason = *refusal;
    X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
    return 0;
  }
};

std::string seconds_text(std::chrono::milliseconds duration) {
  return fmt::format("{:g}", static_cast<double>(duration.count()) / 1000.0);
}

}  // namespace

struct TlsStream::State {
  TcpSocket socket;
  std::unique_ptr<SSL_CTX, SslContextFree> context;
  std::unique_ptr<SSL, SslFree> ssl;
  std::unique_ptr<HostChainCheck> host_check;  // where the host verifies chains
  // False after a fatal TLS failure or close(): OpenSSL allows no further
  // I/O then, not even the close notice.
  bool usable = true;

  // Repeats `operation` (SSL_connect, SSL_read, SSL_write) until it makes
  // progress, waiting on the socket for whichever direction TLS asks for.
  // Returns its positive result, or 0 when the server closed the connection.
  template <typename Operation>
  int perform(Operation operation, std::chrono::milliseconds limit, Clock::time_point deadline,
              std::string_view failure, std::string_view timeout) {
    if (!usable) throw std::runtime_error(fmt::format("{}: 连接已关闭", failure));
    for (;;) {
      ERR_clear_error();
      const int rc = operation(ssl.get());
      if (rc > 0) return rc;
      const std::error_code os_error = TcpSocket::last_error();
      const int error = SSL_get_error(ssl.get(), rc);
      if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
        const auto readiness =
            error == SSL_ERROR_WANT_READ ? TcpSocket::Readiness::readable : TcpSocket::Readiness::writable;
        if (!socket.wait(readiness, deadline)) {
          throw std::runtime_error(fmt::format("{}（{} 秒）", timeout, seconds_text(limit)));
        }
        continue;
      }
      if (error == SSL_ERROR_ZERO_RETURN) return 0;
      usable = false;
      std::string reason = take_openssl_errors();
      if (reason.empty()) reason = os_error ? os_error.message() : "服务器意外关闭了连接";
      throw std::runtime_error(fmt::format("{}: {}", failure, reason));
    }
  }
};

TlsStream::TlsStream(std::unique_ptr<State> state) : state_(std::move(state)) {}

TlsStream::~TlsStream() { close(); }

std::unique_ptr<TlsStream> TlsStream::connect(std::string_view host_name, int port, std::chrono::milliseconds timeout) {
  const std::string host(host_name);
  const auto deadline = Clock::now() + timeout;

  std::unique_ptr<SSL_CTX, SslContextFree> context(SSL_CTX_new(TLS_client_method()));
  if (!context) throw std::runtime_error(fmt::format("无法创建 TLS 上下文: {}", take_openssl_errors()));
  SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
  SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
  // IMAP frames its own data (tagged replies, counted literals), so a close
  // without the TLS close notice loses nothing; reporting it as an ordinary
  // end of stream lets the reply reader say what was cut short.
  SSL_CTX_set_options(context.get(), SSL_OP_IGNORE_UNEXPECTED_EOF);
  std::unique_ptr<HostChainCheck> host_check;
  if (host_verifies_server_chains()) {
    host_check = std::make_unique<HostChainCheck>(HostChainCheck{host, deadline, {}});
    SSL_CTX_set_cert_verify_callback(context.get(), &HostChainCheck::verify, host_check.get());
  } else if (SSL_CTX_set_default_verify_paths(context.get()) != 1) {
    throw std::runtime_error(fmt::format("无法加载系统信任的根证书: {}", take_openssl_errors()));
  }

  std::unique_ptr<SSL, SslFree> ssl(SSL_new(context.get()));
  if (!ssl) throw std::runtime_error(fmt::format("无法创建 TLS 连接: {}", take_openssl_errors()));
  X509_VERIFY_PARAM* verify = SSL_get0_param(ssl.get());
  bool named = false;
  if (is_ip_literal(host)) {
    named = X509_VERIFY_PARAM_set1_ip_asc(verify, host.c_str()) == 1;
  } else {
    X509_VERIFY_PARAM_set_hostflags(verify, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS | X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
    named = SSL_set_tlsext_host_name(ssl.get(), host.c_str()) == 1 && SSL_set1_host(ssl.get(), host.c_str()) == 1;
  }
  if (!named) throw std::runtime_error(fmt::format("无法设置服务器名称 {}: {}", host, take_openssl_errors()));

  auto state = std::make_unique<State>(
      State{TcpSocket::connect(host, port, deadline), std::move(context), std::move(ssl), std::move(host_check)});
  if (SSL_set_fd(state->ssl.get(), state->socket.native_handle()) != 1) {
    throw std::runtime_error(fmt::format("无法建立 TLS 连接: {}", take_openssl_errors()));
  }
  try {
    const int rc =
        state->perform([](SSL* s) { return SSL_connect(s); }, timeout, deadline, "TLS 握手失败", "连接服务器超时");
    if (rc == 0) throw std::runtime_error("TLS 握手失败: 服务器关闭了连接");
  } catch (const std::runtime_error&) {
    // Ctrl+C while the host's chain engine worked ends its wait with a
    // refusal; it is the interrupt, not a certificate failure.
    throw_if_interrupted();
    const long verdict = SSL_get_verify_result(state->ssl.get());
    if (verdict != X509_V_OK) {
      const bool host_refused = state->host_check && !state->host_check->reason.empty();
      throw std::runtime_error(
          fmt::format("服务器证书验证失败 ({}): {}", host,
                      host_refused ? state->host_check->reason : X509_verify_cert_error_string(verdict)));
    }
    throw;
  }
  return std::unique_ptr<TlsStream>(new TlsStream(std::move(state)));
}

std::size_t TlsStream::read_some(char* data, std::size_t size, std::chrono::milliseconds silence) {
  const int wanted = static_cast<int>(std::min<std::size_t>(size, INT_MAX));
  const int rc = state_->perform([&](SSL* s) { return SSL_read(s, data, wanted); }, silence, Clock::now() + silence,
                                 "读取服务器数据失败", "等待服务器回复超时");
  return static_cast<std::size_t>(rc);
}

void TlsStream::write_all(std::string_view bytes, std::chrono::milliseconds silence) {
  while (!bytes.empty()) {
    const int wanted = static_cast<int>(std::min<std::size_t>(bytes.size(), INT_MAX));
    const int rc = state_->perform([&](SSL* s) { return SSL_write(s, bytes.data(), wanted); }, silence,
                                   Clock::now() + silence, "向服务器发送数据失败", "向服务器发送数据超时");
    if (rc == 0) throw std::runtime_error("向服务器发送数据失败: 服务器关闭了连接");
    bytes.remove_prefix(static_cast<std::size_t>(rc));
  }
}

void TlsStream::close() noexcept {
  if (!state_) return;
  if (state_->usable) {
    // Sends the close notice without waiting for the server's answer.
    ERR_clear_error();
    SSL_shutdown(state_->ssl.get());
    ERR_clear_error();
    state_->usable = false;
  }
  state_->socket.close();
}

}  // namespace orvane
