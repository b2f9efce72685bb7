#pragma once

#include <chrono>
#include <string>

namespace orvane {

struct HttpsResponse {
  int status = 0;
  std::string body;
  std::string content_type;  // as the server sent it; "" without one
};

// POSTs `form` (application/x-www-form-urlencoded) to `url`, which must be
// an https address, with the host's own HTTP stack: WinHTTP on Windows (the
// system's proxy settings and trust store), libcurl on POSIX hosts, trusting
// what the IMAP connection trusts there (SSL_CERT_FILE and SSL_CERT_DIR
// honoured as OpenSSL honours them). TLS 1.2 or newer, the certificate
// checked for the host name, no redirect followed. The whole exchange takes
// at most `limit`, connecting at most `connect_limit`. Ctrl+C ends it with
// InterruptRequested while the request has not wholly gone (on Windows: has
// not started to go, the last point WinHTTP shows); after that its answer is
// awaited (within `limit`), because the server may already have acted on it
// (a refresh token it has replaced). An answer of
// any HTTP status is returned; a failure to get one throws
// std::runtime_error naming the address, never the form.
HttpsResponse post_https_form(const std::string& url, const std::string& form, std::chrono::milliseconds connect_limit,
                              std::chrono::milliseconds limit);

// The largest answer read; a longer one is a failure.
inline constexpr std::size_t kHttpsAnswerLimit = 1 << 20;

}  // namespace orvane
