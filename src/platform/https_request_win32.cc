#include "platform/https_request.h"

#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

#include "platform/console.h"
#include "platform/win32_support.h"

#include <winhttp.h>

namespace orvane {
namespace {

struct InternetHandle {
  HINTERNET handle = nullptr;
  explicit InternetHandle(HINTERNET h) : handle(h) {}
  ~InternetHandle() { close(); }
  void close() {
    if (handle != nullptr) WinHttpCloseHandle(handle);
    handle = nullptr;
  }
  InternetHandle(const InternetHandle&) = delete;
  InternetHandle& operator=(const InternetHandle&) = delete;
};

// WinHTTP's own codes have no text in the system's message table.
std::string winhttp_reason(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT:
      return "超时 (ERROR_WINHTTP_TIMEOUT)";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return "无法解析主机名 (ERROR_WINHTTP_NAME_NOT_RESOLVED)";
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return "无法连接 (ERROR_WINHTTP_CANNOT_CONNECT)";
    case ERROR_WINHTTP_CONNECTION_ERROR:
      return "连接被中断 (ERROR_WINHTTP_CONNECTION_ERROR)";
    case ERROR_WINHTTP_SECURE_FAILURE:
      return "证书验证失败或 TLS 握手失败 (ERROR_WINHTTP_SECURE_FAILURE)";
    case ERROR_WINHTTP_OPERATION_CANCELLED:
      return "操作被取消 (ERROR_WINHTTP_OPERATION_CANCELLED)";
    default:
      return fmt::format("WinHTTP 错误 {}", code);
  }
}

// The blocking part, run on a worker thread so that the caller can notice
// Ctrl+C; `sent` becomes true once WinHTTP starts sending the request.
// WinHttpSendRequest returns only after the server may well have read the
// whole request and acted on it (a refresh token retired), so its return is
// too late a mark: WinHTTP's own notice that sending begins is used.
struct Exchange {
  HINTERNET request = nullptr;
  std::wstring headers;
  std::string body;
  std::atomic<bool> sent{false};
  std::atomic<bool> done{false};
  HttpsResponse response;
  std::optional<DWORD> failure;
  bool too_long = false;

  void run() {
    if (!WinHttpSendRequest(request, headers.c_str(), static_cast<DWORD>(-1L), body.data(),
                            static_cast<DWORD>(body.size()), static_cast<DWORD>(body.size()),
                            reinterpret_cast<DWORD_PTR>(this))) {
      return fail();
    }
    sent = true;
    if (!WinHttpReceiveResponse(request, nullptr)) return fail();
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
      return fail();
    }
    response.status = static_cast<int>(status);
    wchar_t content_type[256];
    DWORD type_size = sizeof content_type;
    if (WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_TYPE, WINHTTP_HEADER_NAME_BY_INDEX, content_type, &type_size,
                            WINHTTP_NO_HEADER_INDEX)) {
      response.content_type = win32::utf8_from_wide(std::wstring_view(content_type, type_size / sizeof(wchar_t)));
    }
    for (;;) {
      char buffer[8192];
      DWORD read = 0;
      if (!WinHttpReadData(request, buffer, sizeof buffer, &read)) return fail();
      if (read == 0) break;
      if (response.body.size() + read > kHttpsAnswerLimit) {
        too_long = true;
        break;
      }
      response.body.append(buffer, read);
    }
    done = true;
  }

  void fail() {
    failure = GetLastError();
    done = true;
  }

  // Called on the worker thread, inside WinHttpSendRequest, after the
  // connection and its TLS handshake and before the first byte of the request.
  static void CALLBACK notice(HINTERNET, DWORD_PTR context, DWORD status, LPVOID, DWORD) {
    if (status == WINHTTP_CALLBACK_STATUS_SENDING_REQUEST && context != 0) {
      reinterpret_cast<Exchange*>(context)->sent = true;
    }
  }
};

// Strings that WinHTTP allocated for its caller.
struct GlobalText {
  LPWSTR text = nullptr;
  ~GlobalText() {
    if (text != nullptr) GlobalFree(text);
  }
};

// The session, with the proxy an office's browsers use: WinHTTP works it out
// itself (the proxy set for the user or the machine, a PAC script named or
// found by WPAD) where it can, on Windows 8.1 and Server 2012 R2 and later.
// `per_request` says that it cannot, and proxy_for_request must be asked.
HINTERNET open_session(bool& per_request) {
  per_request = false;
  if (HINTERNET session = WinHttpOpen(L"orvane", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                      WINHTTP_NO_PROXY_BYPASS, 0)) {
    return session;
  }
  // Older systems refuse the access type as an invalid parameter.
  per_request = true;
  return WinHttpOpen(L"orvane", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
}

// Before Windows 8.1: the user's proxy settings, as Internet Explorer keeps
// them, applied to one request. A PAC script (named, or found by WPAD when
// the settings say to look) is asked for this address; without one, a
// proxy named there is used; without any, the machine's own WinHTTP proxy
// (netsh winhttp) that the session already has. A script that cannot be had
// leaves the request to the named proxy or the machine's.
void proxy_for_request(HINTERNET session, HINTERNET request, const std::wstring& url) {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG settings{};
  if (!WinHttpGetIEProxyConfigForCurrentUser(&settings)) return;
  const GlobalText script{settings.lpszAutoConfigUrl};
  const GlobalText proxy{settings.lpszProxy};
  const GlobalText bypass{settings.lpszProxyBypass};
  if (settings.fAutoDetect || script.text != nullptr) {
    WINHTTP_AUTOPROXY_OPTIONS options{};
    if (script.text != nullptr) {
      options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
      options.lpszAutoConfigUrl = script.text;
    }
    if (settings.fAutoDetect) {
      options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
      options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    options.fAutoLogonIfChallenged = TRUE;
    WINHTTP_PROXY_INFO found{};
    if (WinHttpGetProxyForUrl(session, url.c_str(), &options, &found)) {
      const GlobalText found_proxy{found.lpszProxy};
      const GlobalText found_bypass{found.lpszProxyBypass};
      WinHttpSetOption(request, WINHTTP_OPTION_PROXY, &found, sizeof found);
      return;
    }
  }
  if (proxy.text != nullptr) {
    WINHTTP_PROXY_INFO named{WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxy.text, bypass.text};
    WinHttpSetOption(request, WINHTTP_OPTION_PROXY, &named, sizeof named);
  }
}

}  // namespace

HttpsResponse post_https(const std::string& url, std::string_view content_type, const std::string& body,
                         std::chrono::milliseconds connect_limit, std::chrono::milliseconds limit) {
  if (!url.starts_with("https://")) throw std::runtime_error(fmt::format("地址不是 https: {}", url));
  const std::wstring wide_url = win32::wide_from_utf8(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(wide_url.c_str(), 0, 0, &parts) || parts.nScheme != INTERNET_SCHEME_HTTPS) {
    throw std::runtime_error(fmt::format("无法识别的 https 地址: {}", url));
  }
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
  if (parts.lpszExtraInfo != nullptr) path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  const auto failed = [&](DWORD code) {
    return std::runtime_error(fmt::format("无法访问 {}: {}", url, winhttp_reason(code)));
  };

  bool proxy_per_request = false;
  InternetHandle session(open_session(proxy_per_request));
  if (session.handle == nullptr) throw failed(GetLastError());
  DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
#ifdef WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3
  protocols |= WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
#endif
  if (!WinHttpSetOption(session.handle, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
    // Older systems know no TLS 1.3 flag; TLS 1.2 alone then.
    protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
    WinHttpSetOption(session.handle, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols);
  }
  const int total = static_cast<int>(limit.count());
  WinHttpSetTimeouts(session.handle, total, static_cast<int>(connect_limit.count()), total, total);
  InternetHandle connection(WinHttpConnect(session.handle, host.c_str(), parts.nPort, 0));
  if (connection.handle == nullptr) throw failed(GetLastError());
  auto exchange = std::make_shared<Exchange>();
  InternetHandle request(WinHttpOpenRequest(connection.handle, L"POST", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                            WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE));
  if (request.handle == nullptr) throw failed(GetLastError());
  if (proxy_per_request) proxy_for_request(session.handle, request.handle, wide_url);
  DWORD no_redirects = WINHTTP_DISABLE_REDIRECTS;
  WinHttpSetOption(request.handle, WINHTTP_OPTION_DISABLE_FEATURE, &no_redirects, sizeof no_redirects);
  exchange->request = request.handle;
  exchange->headers =
      win32::wide_from_utf8(fmt::format("Content-Type: {}\r\nAccept: application/json\r\n", content_type));
  exchange->body = body;
  // Without the notice nothing tells when the request starts to go: it then
  // counts as gone from the start, and Ctrl+C waits for the answer.
  if (WinHttpSetStatusCallback(request.handle, &Exchange::notice, WINHTTP_CALLBACK_FLAG_SEND_REQUEST, 0) ==
      WINHTTP_INVALID_STATUS_CALLBACK) {
    exchange->sent = true;
  }

  std::thread worker([exchange] { exchange->run(); });
  const auto give_up = std::chrono::steady_clock::now() + limit + connect_limit;
  bool interrupted = false;
  while (!exchange->done) {
    if (!exchange->sent && interrupt_requested()) {
      interrupted = true;
      break;
    }
    if (std::chrono::steady_clock::now() > give_up) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Closing the request ends a blocking call on the worker at once.
  if (!exchange->done) request.close();
  worker.join();
  if (interrupted) throw InterruptRequested{};
  if (exchange->too_long) throw std::runtime_error(fmt::format("{} 的回答超过 {} 字节", url, kHttpsAnswerLimit));
  if (exchange->failure) throw failed(*exchange->failure);
  if (!exchange->done) throw failed(ERROR_WINHTTP_TIMEOUT);
  return std::move(exchange->response);
}

}  // namespace orvane
