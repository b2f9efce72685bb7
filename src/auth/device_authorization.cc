#include "auth/device_authorization.h"

#include <stdexcept>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "auth/token_answer.h"
#include "platform/console.h"
#include "platform/https_request.h"

namespace orvane {
namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

HttpsResponse post(const std::string& url, const std::string& body, const TokenRequestLimits& limits) {
  try {
    return post_https_form(url, body, limits.connect, limits.total);
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(fmt::format("授权失败: {}", e.what()));
  }
}

std::string text_of(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Sleeps `span`, noticing Ctrl+C.
void wait(std::chrono::seconds span) {
  const auto until = Clock::now() + span;
  while (Clock::now() < until) {
    throw_if_interrupted();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  throw_if_interrupted();
}

}  // namespace

void authorize_by_device_code(const Oauth2Settings& settings, const std::filesystem::path& folder,
                              const std::function<void(const std::string&)>& show, const TokenRequestLimits& limits) {
  if (settings.device_code_url.empty()) {
    throw std::runtime_error(
        "这个提供方没有设备代码授权端点：请在 oauth2.device_code_url（或浏览器授权的 oauth2.authorize_url）中填写");
  }
  std::string request = fmt::format("client_id={}", form_encoded(settings.client_id));
  if (!settings.scope.empty()) request += fmt::format("&scope={}", form_encoded(settings.scope));
  const HttpsResponse started = post(settings.device_code_url, request, limits);
  Json answer;
  try {
    answer = Json::parse(started.body);
  } catch (const Json::exception&) {
    throw std::runtime_error(fmt::format("授权失败: 设备代码端点的回答 (HTTP {}) 不是 JSON", started.status));
  }
  if (started.status != 200 || !answer.is_object() || answer.contains("error")) {
    const std::string error = answer.is_object() ? text_of(answer, "error") : std::string();
    const std::string description = answer.is_object() ? text_of(answer, "error_description") : std::string();
    std::string line = fmt::format("授权失败: 设备代码端点拒绝了请求 (HTTP {}): {}", started.status, error);
    if (!description.empty()) line += fmt::format(" - {}", description.substr(0, 300));
    if (const std::string advice = token_error_advice(error, description); !advice.empty()) line += "。" + advice;
    throw std::runtime_error(line);
  }
  const std::string device_code = text_of(answer, "device_code");
  const std::string user_code = text_of(answer, "user_code");
  std::string address = text_of(answer, "verification_uri");
  if (address.empty()) address = text_of(answer, "verification_url");  // Google's older spelling
  if (device_code.empty() || user_code.empty() || address.empty()) {
    throw std::runtime_error("授权失败: 设备代码端点的回答缺少 device_code、user_code 或 verification_uri");
  }
  const auto number = [&](const char* key, long long fallback) {
    const auto it = answer.find(key);
    return it != answer.end() && it->is_number_integer() && it->get<long long>() > 0 ? it->get<long long>() : fallback;
  };
  std::chrono::seconds interval(number("interval", 5));
  const auto expires = Clock::now() + std::chrono::seconds(number("expires_in", 900));
  show(fmt::format("请用浏览器（任何设备均可）打开 {}，输入代码 {}，然后以邮箱账户登录并同意授权。", address,
                   user_code));
  show("正在等待授权完成（按 Ctrl+C 取消）...");

  const std::string poll =
      fmt::format("grant_type={}&client_id={}&device_code={}",
                  form_encoded("urn:ietf:params:oauth:grant-type:device_code"), form_encoded(settings.client_id),
                  form_encoded(device_code)) +
      (settings.client_secret.empty() ? std::string()
                                      : fmt::format("&client_secret={}", form_encoded(settings.client_secret)));
  for (;;) {
    wait(interval);
    if (Clock::now() > expires)
      throw std::runtime_error("授权失败: 代码已过期，没有在时限内完成登录；请重新运行 --authorize");
    const HttpsResponse response = post(settings.token_url, poll, limits);
    Json polled;
    try {
      polled = Json::parse(response.body);
    } catch (const Json::exception&) {
      throw std::runtime_error(fmt::format("授权失败: 令牌端点的回答 (HTTP {}) 不是 JSON", response.status));
    }
    const std::string error = polled.is_object() ? text_of(polled, "error") : std::string();
    if (error == "authorization_pending") continue;
    if (error == "slow_down") {
      interval += std::chrono::seconds(5);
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
      grant = read_token_answer(response.status, response.body);
    } catch (const std::runtime_error& e) {
      throw std::runtime_error(fmt::format("授权失败: {}", e.what()));
    }
    if (!grant.refresh_token) {
      throw std::runtime_error("授权失败: 提供方没有给出刷新令牌；scope 中需要 offline_access（Microsoft）");
    }
    store_secret(folder / kRefreshTokenFile, *grant.refresh_token);
    // A cached token of the account consented before is not this one's.
    forget_cached_token(folder);
    return;
  }
}

}  // namespace orvane
