/*
 * Gets a refresh token through OAuth2's device code flow. One request to the device endpoint
 * yields a device code, a user code and an address; then the same form is posted to the token
 * endpoint until the answer is a grant or a final error, or the code expires. Runtime errors from
 * these steps pass through one outer handler, which takes the client secret and the device code
 * out of their text.
 */
#include "auth/device_authorization.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "auth/outside_json.h"
#include "auth/secret_scrub.h"
#include "auth/token_answer.h"
#include "log/visible_text.h"
#include "platform/console.h"
#include "platform/https_request.h"

namespace orvane {
namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// Bounds on what the endpoint says, before any time is computed from it: a
// poll at least every minute, and a code given up after an hour.
constexpr std::chrono::seconds kLongestPollInterval{60};
constexpr std::chrono::seconds kLongestCodeLife{3600};

// Gives transport failures the same prefix as the other failures here. The HTTP status is left for
// the caller to judge.
HttpsResponse post(const std::string& url, const std::string& body, const TokenRequestLimits& limits) {
  try {
    return post_https(url, kFormContentType, body, limits.connect, limits.total);
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(fmt::format("授权失败: {}", e.what()));
  }
}

// A missing key and a value that is not a string both give an empty text, so callers have one case
// to test.
std::string text_of(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A positive whole number of seconds at `key`, at most `longest`; `fallback`
// when there is none.
std::chrono::seconds seconds_of(const Json& object, const char* key, std::chrono::seconds fallback,
                                std::chrono::seconds longest) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number_integer()) return fallback;
  // The parser keeps non-negative integers as unsigned. The cap is applied before the value
  // becomes seconds, so a number too large for a signed count cannot turn negative: 7200 against a
  // cap of 3600 gives 3600, and 0 gives the fallback.
  if (it->is_number_unsigned()) {
    const std::uint64_t value = it->get<std::uint64_t>();
    if (value == 0) return fallback;
    return std::chrono::seconds(std::min<std::uint64_t>(value, static_cast<std::uint64_t>(longest.count())));
  }
  const long long value = it->get<long long>();
  return value > 0 ? std::min(std::chrono::seconds(value), longest) : fallback;
}

Json answer_of(const HttpsResponse& response, std::string_view endpoint) {
  try {
    return parse_outside_json(response.body);
  } catch (const OutsideJsonError& e) {
    throw std::runtime_error(fmt::format("授权失败: {}的回答 (HTTP {}，{} 字节) 不可用: {}", endpoint, response.status,
                                         response.body.size(), e.what()));
  }
}

// Sleeps `span`, noticing Ctrl+C.
void wait(std::chrono::seconds span) {
  const auto until = Clock::now() + span;
  while (Clock::now() < until) {
    throw_if_interrupted();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // Catches a Ctrl+C from the last slice of sleep, before the caller sends another request.
  throw_if_interrupted();
}

// Hands device_code back by reference rather than by return, so that the caller still has it when
// this throws.
void authorize(const Oauth2Settings& settings, const std::filesystem::path& folder,
               const std::function<void(const std::string&)>& show, const TokenRequestLimits& limits,
               std::string& device_code) {
  if (settings.device_code_url.empty()) {
    throw std::runtime_error(
        "这个提供方没有设备代码授权端点：请在 oauth2.device_code_url（或浏览器授权的 oauth2.authorize_url）中填写");
  }
  std::string request = fmt::format("client_id={}", form_encoded(settings.client_id));
  if (!settings.scope.empty()) request += fmt::format("&scope={}", form_encoded(settings.scope));
  const HttpsResponse started = post(settings.device_code_url, request, limits);
  const Json answer = answer_of(started, "设备代码端点");
  // A body that is not JSON has already thrown, so this sees parsed values only. An error member
  // refuses the answer even with status 200.
  if (started.status != 200 || !answer.is_object() || answer.contains("error")) {
    const std::string error = answer.is_object() ? text_of(answer, "error") : std::string();
    const std::string description = answer.is_object() ? text_of(answer, "error_description") : std::string();
    std::string line =
        fmt::format("授权失败: 设备代码端点拒绝了请求 (HTTP {}): {}", started.status, visible_text(error, 100));
    if (!description.empty()) line += fmt::format(" - {}", visible_text(description, 300));
    if (const std::string advice = token_error_advice(error, description); !advice.empty()) line += "。" + advice;
    throw std::runtime_error(line);
  }
  device_code = text_of(answer, "device_code");
  const std::string user_code = text_of(answer, "user_code");
  std::string address = text_of(answer, "verification_uri");
  if (address.empty()) address = text_of(answer, "verification_url");  // Google's older spelling
  if (device_code.empty() || user_code.empty() || address.empty()) {
    throw std::runtime_error("授权失败: 设备代码端点的回答缺少 device_code、user_code 或 verification_uri");
  }
  std::chrono::seconds interval = seconds_of(answer, "interval", std::chrono::seconds(5), kLongestPollInterval);
  const auto expires = Clock::now() + seconds_of(answer, "expires_in", std::chrono::seconds(900), kLongestCodeLife);
  show(fmt::format("请用浏览器（任何设备均可）打开 {}，输入代码 {}，然后以邮箱账户登录并同意授权。", address,
                   user_code));
  show("正在等待授权完成（按 Ctrl+C 取消）...");

  // Built once, since nothing in it changes between polls. The client secret goes only to the
  // token endpoint; the first request leaves it out.
  const std::string poll =
      fmt::format("grant_type={}&client_id={}&device_code={}",
                  form_encoded("urn:ietf:params:oauth:grant-type:device_code"), form_encoded(settings.client_id),
                  form_encoded(device_code)) +
      (settings.client_secret.empty() ? std::string()
                                      : fmt::format("&client_secret={}", form_encoded(settings.client_secret)));
  for (;;) {
    // Waiting comes first, so the first poll is one interval after the instructions, and a code
    // that ran out during the wait is not polled again.
    wait(interval);
    if (Clock::now() > expires)
      throw std::runtime_error("授权失败: 代码已过期，没有在时限内完成登录；请重新运行 --authorize");
    const HttpsResponse response = post(settings.token_url, poll, limits);
    Json polled;
    try {
      polled = parse_outside_json(response.body);
    } catch (const OutsideJsonError&) {
      // The answer's reader below says what is wrong with it.
    }
    // Anything but an object gives an empty error, matches no branch below and reaches
    // read_token_answer.
    const std::string error = polled.is_object() ? text_of(polled, "error") : std::string();
    if (error == "authorization_pending") continue;
    if (error == "slow_down") {
      // The longer interval lasts for the rest of the loop: 5 becomes 10, then 15, up to 60.
      interval = std::min(interval + std::chrono::seconds(5), kLongestPollInterval);
      continue;
    }
    if (error == "authorization_declined" || error == "access_denied") {
      throw std::runtime_error("授权失败: 用户拒绝了授权");
    }
    if (error == "expired_token") {
      throw std::runtime_error("授权失败: 代码已过期，没有在时限内完成登录；请重新运行 --authorize");
    }
    TokenGrant grant;
    try {
      grant = read_token_answer(response.status, response.body, response.content_type);
    } catch (const std::runtime_error& e) {
      throw std::runtime_error(fmt::format("授权失败: {}", e.what()));
    }
    // Checked before storing, so a grant without a refresh token leaves an older stored one in
    // place.
    if (!grant.refresh_token) {
      throw std::runtime_error("授权失败: 提供方没有给出刷新令牌；scope 中需要 offline_access（Microsoft）");
    }
    store_secret(folder / kRefreshTokenFile, *grant.refresh_token);
    // A cached token of the account consented before is not this one's.
    forget_cached_token(folder);
    return;
  }
}

}  // namespace

void authorize_by_device_code(const Oauth2Settings& settings, const std::filesystem::path& folder,
                              const std::function<void(const std::string&)>& show, const TokenRequestLimits& limits) {
  std::string device_code;
  try {
    authorize(settings, folder, show, limits, device_code);
  } catch (const std::runtime_error& e) {
    // Rethrown as a plain std::runtime_error, so a more specific type from below does not reach
    // the caller.
    throw std::runtime_error(without_secrets(e.what(), {settings.client_secret, device_code}));
  }
}

}  // namespace orvane
