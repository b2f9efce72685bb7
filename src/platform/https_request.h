#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace orvane {

struct HttpsResponse {
  int status = 0;
  std::string body;
  std::string content_type;  // as the server sent it; "" without one
};

// The content types that the program posts.
inline constexpr std::string_view kFormContentType = "application/x-www-form-urlencoded";
inline constexpr std::string_view kJsonContentType = "application/json; charset=utf-8";

// POSTs `body` of `content_type` (a form to a token endpoint, JSON to a chat
// robot) to `url`, which must be an https address, with the host's own HTTP stack: WinHTTP on Windows (the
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
// std::runtime_error naming the address, never the body (an address that
// carries a key itself must be taken out of the text by the caller).
HttpsResponse post_https(const std::string& url, std::string_view content_type, const std::string& body,
                         std::chrono::milliseconds connect_limit, std::chrono::milliseconds limit);

// The largest answer read; a longer one is a failure.
inline constexpr std::size_t kHttpsAnswerLimit = 1 << 20;

}  // namespace orvane
