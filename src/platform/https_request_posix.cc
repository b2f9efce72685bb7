/*
 * Sends one HTTPS POST through libcurl and blocks until the answer or a failure is in. A Transfer
 * on the stack is shared with two callbacks: on_data gathers the answer, on_progress watches for
 * Ctrl+C, and each aborts through its return value after setting a flag. Those flags are read
 * before libcurl's own result, which would name only a failed write or an aborted callback.
 */
#include "platform/https_request.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include <curl/curl.h>
#include <fmt/format.h>
#include <openssl/x509.h>

#include "platform/console.h"

namespace orvane {
namespace {

struct Transfer {
  std::string body;
  bool too_long = false;
  bool interrupted = false;
};

extern "C" std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  // An answer that exactly reaches the limit is kept; a chunk that would cross it is dropped
  // whole. Returning fewer bytes than offered makes libcurl end the transfer.
  if (transfer->body.size() + bytes > kHttpsAnswerLimit) {
    transfer->too_long = true;
    return 0;
  }
  transfer->body.append(data, bytes);
  return bytes;
}

extern "C" int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t upload_total, curl_off_t upload_now) {
  auto* transfer = static_cast<Transfer*>(user);
  // Only while the request has not wholly gone: after that the server may
  // have acted on it, and its answer must not be lost.
  const bool sent = upload_total > 0 && upload_now >= upload_total;
  // With 100 of 400 bytes gone Ctrl+C still aborts; at 400 of 400 it no longer does. A total still
  // at 0 counts as not sent.
  if (!sent && interrupt_requested()) {
    transfer->interrupted = true;
    return 1;
  }
  return 0;
}

// Where OpenSSL looks for trusted certificates in this process: the same
// places TlsStream's default verify paths use.
std::string trust_place(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  return value != nullptr ? value : fallback;
}

void initialise_once() {
  // The initialiser runs once even when several threads arrive together; if it throws, the next
  // call tries again.
  static const bool done = [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw std::runtime_error("libcurl 初始化失败");
    return true;
  }();
  (void)done;
}

}  // namespace

HttpsResponse post_https(const std::string& url, std::string_view content_type, const std::string& body,
                         std::chrono::milliseconds connect_limit, std::chrono::milliseconds limit) {
  if (!url.starts_with("https://")) throw std::runtime_error(fmt::format("地址不是 https: {}", url));
  initialise_once();
  const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) throw std::runtime_error("libcurl 无法创建请求");
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
      curl_slist_append(nullptr, fmt::format("Content-Type: {}", content_type).c_str()), &curl_slist_free_all);
  headers.reset(curl_slist_append(headers.release(), "Accept: application/json"));
  Transfer transfer;
  char error[CURL_ERROR_SIZE] = "";
  CURL* const c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  // A redirect comes back to the caller as its 3xx status.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  // libcurl keeps this pointer without copying, so `body` must outlive the transfer; the explicit
  // size lets it hold NUL bytes.
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_USERAGENT, "orvane");
  curl_easy_setopt(c, CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_2);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  const std::string ca_file = trust_place("SSL_CERT_FILE", X509_get_default_cert_file());
  const std::string ca_dir = trust_place("SSL_CERT_DIR", X509_get_default_cert_dir());
  std::error_code ec;
  // A place that does not exist is passed as null, since libcurl can fail on a certificate file it
  // cannot load.
  curl_easy_setopt(c, CURLOPT_CAINFO, std::filesystem::is_regular_file(ca_file, ec) ? ca_file.c_str() : nullptr);
  curl_easy_setopt(c, CURLOPT_CAPATH, std::filesystem::is_directory(ca_dir, ec) ? ca_dir.c_str() : nullptr);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_limit.count()));
  // This limit covers the whole transfer, connecting included.
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  // Without this libcurl would not call on_progress.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);

  const CURLcode result = curl_easy_perform(c);
  if (transfer.interrupted) throw InterruptRequested{};
  if (transfer.too_long) {
    throw std::runtime_error(fmt::format("{} 的回答超过 {} 字节", url, kHttpsAnswerLimit));
  }
  if (result != CURLE_OK) {
    throw std::runtime_error(
        fmt::format("无法访问 {}: {}", url, error[0] != '\0' ? error : curl_easy_strerror(result)));
  }
  // An HTTP error such as 404 still gives CURLE_OK, so callers must check the status.
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // Stays null when the answer names no type; the text belongs to the curl handle.
  const char* answer_type = nullptr;
  curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &answer_type);
  return HttpsResponse{static_cast<int>(status), std::move(transfer.body),
                       answer_type != nullptr ? answer_type : std::string()};
}

}  // namespace orvane
