#include "auth/access_token.h"

#include <stdexcept>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "auth/token_answer.h"
#include "log/run_log.h"
#include "platform/console.h"
#include "platform/https_request.h"
#include "platform/secrets.h"
#include "text/ascii.h"

namespace orvane {
namespace {

using Json = nlohmann::json;
using Clock = std::chrono::system_clock;

// What a cached token was issued for: a token of another application,
// endpoint or scope is not used.
std::string issued_for(const Oauth2Settings& settings) {
  return fmt::format("{} {} {} {}", flow_name(settings.flow), settings.token_url, settings.client_id, settings.scope);
}

std::string form(std::initializer_list<std::pair<std::string_view, std::string_view>> fields) {
  std::string body;
  for (const auto& [name, value] : fields) {
    if (value.empty()) continue;
    if (!body.empty()) body += '&';
    body += fmt::format("{}={}", name, form_encoded(value));
  }
  return body;
}

// The cached token when it is still good for these settings; a cache that
// cannot be read is only a reason to ask for a new token.
std::optional<std::string> cached_token(const Oauth2Settings& settings, const std::filesystem::path& path) {
  try {
    const std::optional<std::string> text = read_private_file(path);
    if (!text) return std::nullopt;
    const Json cache = Json::parse(*text);
    if (cache.value("for", "") != issued_for(settings)) return std::nullopt;
    const auto expires = Clock::time_point(std::chrono::seconds(cache.at("expires_at").get<long long>()));
    const auto left = std::chrono::duration_cast<std::chrono::minutes>(expires - Clock::now());
    if (left <= kTokenRenewalMargin) return std::nullopt;
    const std::string token = cache.at("access_token").get<std::string>();
    if (token.empty()) return std::nullopt;
    log_message(fmt::format("使用缓存的访问令牌（{} 分钟后过期）", left.count()));
    return token;
  } catch (const std::exception& e) {
    log_failure(fmt::format("访问令牌缓存无法使用，重新获取: {}", e.what()));
  }
  return std::nullopt;
}

void cache_token(const Oauth2Settings& settings, const std::filesystem::path& path, const TokenGrant& grant) {
  const auto expires = Clock::now() + grant.expires_in;
  const Json cache{
      {"for", issued_for(settings)},
      {"access_token", grant.access_token},
      {"expires_at", std::chrono::duration_cast<std::chrono::seconds>(expires.time_since_epoch()).count()}};
  try {
    store_secret(path, cache.dump());
  } catch (const std::exception& e) {
    // The token works all the same; the next pass asks again.
    log_failure(fmt::format("无法保存访问令牌缓存: {}", e.what()));
  }
}

std::string stored_refresh_token(const std::filesystem::path& path) {
  std::optional<std::string> token;
  try {
    token = read_private_file(path);
  } catch (const std::exception& e) {
    throw std::runtime_error(
        fmt::format("无法读取刷新令牌: {}。请以计划任务的账户重新运行 orvane-replay --authorize", e.what()));
  }
  while (token && !token->empty() && (token->back() == '\n' || token->back() == '\r')) token->pop_back();
  if (!token || token->empty()) {
    throw std::runtime_error(fmt::format(
        "没有刷新令牌 ({})：请先以计划任务的账户运行一次 orvane-replay --authorize 完成授权", path.string()));
  }
  return *token;
}

}  // namespace

void forget_cached_token(const std::filesystem::path& folder) noexcept {
  std::error_code ec;
  std::filesystem::remove(folder / kTokenCacheFile, ec);
}

void store_secret(const std::filesystem::path& path, std::string_view secret) {
  // A Ctrl+C that came meanwhile waits until the file is whole: a refresh
  // token given up halfway would leave no working one at all.
  const bool pending = interrupt_requested();
  clear_interrupt_request();
  try {
    write_private_file(path, secret);
  } catch (...) {
    if (pending) request_interrupt();
    throw;
  }
  if (pending) request_interrupt();
}

std::string form_encoded(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out += c;
    } else {
      out += fmt::format("%{:02X}", byte);
    }
  }
  return out;
}

namespace {

std::string form_decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

std::map<std::string, std::string> form_fields(std::string_view text) {
  std::map<std::string, std::string> fields;
  while (!text.empty()) {
    const std::size_t amp = text.find('&');
    const std::string_view pair = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view{} : text.substr(amp + 1);
    const std::size_t equals = pair.find('=');
    if (equals == std::string_view::npos) continue;
    fields[form_decoded(pair.substr(0, equals))] = form_decoded(pair.substr(equals + 1));
  }
  return fields;
}

std::string obtain_access_token(const Oauth2Settings& settings, const std::filesystem::path& folder,
                                const TokenRequestLimits& limits) {
  const std::filesystem::path cache_path = folder / kTokenCacheFile;
  if (std::optional<std::string> token = cached_token(settings, cache_path)) return *token;

  const std::filesystem::path refresh_path = folder / kRefreshTokenFile;
  std::string body;
  if (settings.flow == Oauth2Flow::client_credentials) {
    body = form({{"grant_type", "client_credentials"},
                 {"client_id", settings.client_id},
                 {"client_secret", settings.client_secret},
                 {"scope", settings.scope}});
  } else {
    const std::string refresh_token = stored_refresh_token(refresh_path);
    body = form({{"grant_type", "refresh_token"},
                 {"client_id", settings.client_id},
                 {"client_secret", settings.client_secret},
                 {"refresh_token", refresh_token},
                 {"scope", settings.scope}});
  }
  log_message(fmt::format("正在获取 OAuth2 访问令牌 ({}): {}", flow_name(settings.flow), settings.token_url));
  HttpsResponse response;
  try {
    response = post_https_form(settings.token_url, body, limits.connect, limits.total);
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(fmt::format("获取访问令牌失败: {}", e.what()));
  }
  TokenGrant grant;
  try {
    grant = read_token_answer(response.status, response.body);
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(fmt::format("获取访问令牌失败: {}", e.what()));
  }
  if (grant.refresh_token && settings.flow == Oauth2Flow::refresh_token) {
    // The endpoint may have retired the old one already: the new one is kept
    // before anything else can fail.
    try {
      store_secret(refresh_path, *grant.refresh_token);
    } catch (const std::exception& e) {
      throw std::runtime_error(fmt::format(
          "无法保存新的刷新令牌 ({}): {}。旧的刷新令牌可能已失效，请修复后重新运行 orvane-replay --authorize",
          refresh_path.string(), e.what()));
    }
    log_message("已保存提供方更新的刷新令牌");
  }
  log_message(fmt::format("已获取访问令牌，有效期 {} 秒", grant.expires_in.count()));
  cache_token(settings, cache_path, grant);
  return grant.access_token;
}

}  // namespace orvane
