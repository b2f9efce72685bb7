#include "auth/loopback_authorization.h"

#include <array>
#include <map>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "auth/secret_scrub.h"
#include "auth/token_answer.h"
#include "log/visible_text.h"
#include "platform/https_request.h"
#include "platform/secrets.h"
#include "platform/sockets.h"
#include "text/base64.h"

namespace orvane {
namespace {

using Clock = LoopbackListener::Clock;
using Fields = std::map<std::string, std::string>;

// A request line and headers larger than this are not a browser's redirect.
constexpr std::size_t kRequestLimit = 16 * 1024;
// How long one connection may take to send its request; a browser opens
// connections ahead of need that may never carry one.
constexpr std::chrono::seconds kRequestWait{5};

// RFC 4648's URL-safe alphabet without padding, as PKCE and `state` use.
std::string base64url(std::string_view bytes) {
  std::string text = encode_base64(bytes);
  while (!text.empty() && text.back() == '=') text.pop_back();
  for (char& c : text) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return text;
}

std::string field(const Fields& fields, const char* name) {
  const auto it = fields.find(name);
  return it == fields.end() ? std::string() : it->second;
}

// Connections held open at once while their requests come in; a browser
// opens a few ahead of need, and more than this is not a browser.
constexpr std::size_t kMostWaiting = 16;
// How long the listener waits for a new connection before it looks at the
// ones it holds again.
constexpr std::chrono::milliseconds kLookAgain{50};

// A connection whose request has not wholly come yet.
struct Waiting {
  TcpSocket connection;
  std::string head;
  Clock::time_point deadline;
};

// A request that came whole: the target of a GET ("/?code=..."), or nullopt
// for anything else.
struct Visit {
  TcpSocket connection;
  std::optional<std::string> target;
};

bool head_complete(const std::string& head) {
  return head.find("\r\n\r\n") != std::string::npos || head.find("\n\n") != std::string::npos;
}

std::optional<std::string> get_target(const std::string& head) {
  const std::string_view line = std::string_view(head).substr(0, head.find_first_of("\r\n"));
  if (!line.starts_with("GET ")) return std::nullopt;
  const std::size_t end = line.find(' ', 4);
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(line.substr(4, end - 4));
}

// Takes in what has come on every waiting connection without waiting for
// any one of them, so that a connection that stays silent (one a browser
// opened ahead of need) cannot hold back the redirect on another. Returns
// the first whose request is whole; drops those that ended, sent too much
// or outstayed their time.
std::optional<Visit> next_visit(std::vector<Waiting>& waiting) {
  std::array<char, 4096> buffer;
  for (auto it = waiting.begin(); it != waiting.end();) {
    bool ended = false;
    if (it->connection.wait(TcpSocket::Readiness::readable, Clock::now() + std::chrono::milliseconds(1))) {
      // The read gets time of its own: a look that a coarse system clock
      // used up would otherwise read as the end of the connection.
      const std::size_t n = LoopbackListener::receive(it->connection, buffer, Clock::now() + kLookAgain);
      if (n == 0) {
        ended = true;
      } else {
        it->head.append(buffer.data(), n);
      }
    }
    if (!ended && head_complete(it->head)) {
      Visit visit{std::move(it->connection), get_target(it->head)};
      waiting.erase(it);
      return visit;
    }
    if (ended || it->head.size() > kRequestLimit || Clock::now() > it->deadline) {
      it = waiting.erase(it);
    } else {
      ++it;
    }
  }
  return std::nullopt;
}

void answer(TcpSocket& connection, int status, std::string_view reason, std::string_view text) {
  const std::string page = fmt::format(
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>orvane</title></head>"
      "<body><p>{}</p></body></html>\n",
      text);
  const std::string response = fmt::format(
      "HTTP/1.1 {} {}\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: {}\r\n"
      "Cache-Control: no-store\r\nConnection: close\r\n\r\n{}",
      status, reason, page.size(), page);
  // A browser that has gone changes nothing for the consent.
  LoopbackListener::send(connection, response, Clock::now() + kRequestWait);
}

std::string authorization_address(const Oauth2Settings& settings, const std::string& redirect_uri,
                                  const std::string& challenge, const std::string& state) {
  const std::pair<const char*, std::string> parameters[] = {
      {"response_type", "code"},
      {"client_id", settings.client_id},
      {"redirect_uri", redirect_uri},
      {"scope", settings.scope},
      {"code_challenge", challenge},
      {"code_challenge_method", "S256"},
      {"state", state},
      // A refresh token, and a new one even for an account that consented
      // before: without prompt=consent Google hands out none the second time.
      {"access_type", "offline"},
      {"prompt", "consent"},
  };
  std::string address = settings.authorize_url;
  char separator = address.find('?') == std::string::npos ? '?' : '&';
  for (const auto& [name, value] : parameters) {
    if (value.empty()) continue;
    address += fmt::format("{}{}={}", separator, name, form_encoded(value));
    separator = '&';
  }
  return address;
}

TokenGrant exchange_code(const Oauth2Settings& settings, const std::string& code, const std::string& redirect_uri,
                         const std::string& verifier, const TokenRequestLimits& limits) {
  std::string form = fmt::format("grant_type=authorization_code&code={}&redirect_uri={}&client_id={}&code_verifier={}",
                                 form_encoded(code), form_encoded(redirect_uri), form_encoded(settings.client_id),
                                 form_encoded(verifier));
  // Google's desktop clients have a secret that is not secret; it is still
  // asked for.
  if (!settings.client_secret.empty()) form += "&client_secret=" + form_encoded(settings.client_secret);
  try {
    const HttpsResponse response = post_https(settings.token_url, kFormContentType, form, limits.connect, limits.total);
    return read_token_answer(response.status, response.body, response.content_type);
  } catch (const std::runtime_error& e) {
    // A proxy's or provider's page may echo the form.
    throw std::runtime_error(
        without_secrets(fmt::format("授权失败: {}", e.what()), {settings.client_secret, code, verifier}));
  }
}

}  // namespace

void authorize_by_loopback_redirect(const Oauth2Settings& settings, const std::filesystem::path& folder,
                                    const std::function<void(const std::string&)>& show,
                                    const TokenRequestLimits& limits, std::chrono::seconds limit) {
  if (settings.authorize_url.empty()) {
    throw std::runtime_error("这个提供方没有浏览器授权端点：请在 oauth2.authorize_url 中填写");
  }
  // 32 random bytes make a verifier of 43 characters, the least RFC 7636
  // allows and as much randomness as it asks for.
  const std::string verifier = base64url(random_bytes(32));
  const std::string state = base64url(random_bytes(16));
  LoopbackListener listener;
  const std::string redirect_uri = fmt::format("http://127.0.0.1:{}/", listener.port());
  show("请在这台电脑的浏览器中打开下面的地址，以邮箱账户登录并同意授权:");
  show(authorization_address(settings, redirect_uri, base64url(sha256(verifier)), state));
  show(fmt::format("正在等待浏览器返回授权结果（最多 {} 分钟，按 Ctrl+C 取消）...",
                   std::chrono::duration_cast<std::chrono::minutes>(limit).count()));

  const auto until = Clock::now() + limit;
  std::vector<Waiting> waiting;
  for (;;) {
    if (Clock::now() >= until) {
      throw std::runtime_error(fmt::format("授权失败: {} 分钟内没有收到浏览器的授权结果；请重新运行 --authorize",
                                           std::chrono::duration_cast<std::chrono::minutes>(limit).count()));
    }
    if (std::optional<TcpSocket> connection = listener.accept(std::min(until, Clock::now() + kLookAgain))) {
      // The oldest gives way: a flood of silent connections cannot shut out
      // the browser's real one.
      if (waiting.size() == kMostWaiting) waiting.erase(waiting.begin());
      waiting.push_back({std::move(*connection), {}, std::min(until, Clock::now() + kRequestWait)});
    }
    std::optional<Visit> visit = next_visit(waiting);
    if (!visit || !visit->target) continue;
    TcpSocket& connection = visit->connection;
    const std::string& target = *visit->target;
    const std::size_t question = target.find('?');
    if (target.substr(0, question) != "/") {
      answer(connection, 404, "Not Found", "Not found");
      continue;
    }
    const Fields fields =
        form_fields(question == std::string::npos ? std::string_view{} : std::string_view(target).substr(question + 1));
    if (field(fields, "state") != state) {
      // Not the redirect of this consent: a page that tries to slip its own
      // code in must not end the wait the real one is due to end.
      answer(connection, 400, "Bad Request",
             "这个请求不属于本次授权（state 不符），已拒绝。请使用 orvane-replay 显示的地址。");
      show("收到一个 state 不符的请求，已拒绝；继续等待...");
      continue;
    }
    const std::string error = field(fields, "error");
    if (!error.empty()) {
      answer(connection, 200, "OK", "授权没有完成，可以关闭这个页面。");
      if (error == "access_denied") throw std::runtime_error("授权失败: 用户拒绝了授权");
      std::string line = fmt::format("授权失败: 授权端点返回错误: {}", visible_text(error, 100));
      if (const std::string description = field(fields, "error_description"); !description.empty()) {
        line += fmt::format(" - {}", visible_text(description, 300));
      }
      if (const std::string advice = token_error_advice(error, field(fields, "error_description")); !advice.empty()) {
        line += "。" + advice;
      }
      throw std::runtime_error(line);
    }
    const std::string code = field(fields, "code");
    if (code.empty()) {
      answer(connection, 400, "Bad Request", "返回的地址中没有授权码，授权没有完成。");
      throw std::runtime_error("授权失败: 浏览器返回的地址中既没有 code 也没有 error");
    }
    TokenGrant grant;
    try {
      grant = exchange_code(settings, code, redirect_uri, verifier, limits);
    } catch (const std::runtime_error&) {
      answer(connection, 200, "OK", "授权码换取令牌失败，原因见 orvane-replay 的输出。可以关闭这个页面。");
      throw;
    }
    if (!grant.refresh_token) {
      answer(connection, 200, "OK", "提供方没有给出刷新令牌，授权没有完成。可以关闭这个页面。");
      throw std::runtime_error("授权失败: 提供方没有给出刷新令牌；请确认授权地址带有 access_type=offline 并重新授权");
    }
    store_secret(folder / kRefreshTokenFile, *grant.refresh_token);
    // A cached token of the account consented before is not this one's.
    forget_cached_token(folder);
    answer(connection, 200, "OK", "授权完成，可以关闭这个页面。");
    return;
  }
}

}  // namespace orvane
