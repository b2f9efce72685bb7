#include "auth/access_token.h"

#include <cstdint>
#include <stdexcept>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "auth/outside_json.h"
#include "auth/secret_scrub.h"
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

long long seconds_since_epoch(Clock::time_point time) {
  return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

// The cached token when it is still good for these settings; a cache that
// cannot be read is only a reason to ask for a new token. The cache is the
// program's own file, but whoever can write the working folder can put
// anything there: it is read as outside input, and its bytes are never
// quoted (they hold the token).
std::optional<std::string> cached_token(const Oauth2Settings& settings, const std::filesystem::path& path) {
  try {
    const std::optional<std::string> text = read_private_file(path);
    if (!text) return std::nullopt;
    const Json cache = parse_outside_json(*text);
    if (!cache.is_object()) throw std::runtime_error("内容不是 JSON 对象");
    const auto field = [&](const char* key) -> const Json& {
      const auto it = cache.find(key);
      if (it == cache.end()) throw std::runtime_error(fmt::format("缺少 {}", key));
      return *it;
    };
    const Json& issued = field("for");
    if (!issued.is_string() || issued.get_ref<const std::string&>() != issued_for(settings)) return std::nullopt;
    const Json& expires_at = field("expires_at");
    if (!expires_at.is_number_integer()) throw std::runtime_error("expires_at 不是整数");
    // In seconds, bounded before any arithmetic: a time beyond the longest
    // life a token is kept cannot be this program's, and would wrap.
    const long long now = seconds_since_epoch(Clock::now());
    const long long latest = now + kLongestTokenLife.count();
    if (expires_at.is_number_unsigned() ? expires_at.get<std::uint64_t>() > static_cast<std::uint64_t>(latest)
                                        : expires_at.get<long long>() > latest) {
      throw std::runtime_error("expires_at 超出令牌的最长有效期");
    }
    const long long expires = expires_at.get<long long>();
    if (expires <= now) return std::nullopt;
    const auto left = std::chrono::duration_cast<std::chrono::minutes>(std::chrono::seconds(expires) -
                                                                       Clock::now().time_since_epoch());
    if (left <= kTokenRenewalMargin) return std::nullopt;
    const Json& token = field("access_token");
    if (!token.is_string() || token.get_ref<const std::string&>().empty()) return std::nullopt;
    log_message(fmt::format("使用缓存的访问令牌（{} 分钟后过期）", left.count()));
    return token.get<std::string>();
  } catch (const std::exception& e) {
    log_failure(fmt::format("访问令牌缓存无法使用，重新获取: {}", e.what()));
  }
  return std::nullopt;
}

void cache_token(const Oauth2Settings& settings, const std::filesystem::path& path, const TokenGrant& grant) {
  // expires_in is capped at kLongestTokenLife by the answer's reader.
  const Json cache{{"for", issued_for(settings)},
                   {"access_token", grant.access_token},
                   {"expires_at", seconds_since_epoch(Clock::now()) + grant.expires_in.count()}};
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

namespace {

// Asks the token endpoint for a token with `body`, keeps what it hands out
// and returns the access token. Throws std::runtime_error; the caller takes
// the secrets out of its text.
std::string request_access_token(const Oauth2Settings& settings, const std::filesystem::path& folder,
                                 const TokenRequestLimits& limits, const std::string& body) {
  const std::filesystem::path refresh_path = folder / kRefreshTokenFile;
  log_message(fmt::format("正在获取 OAuth2 访问令牌 ({}): {}", flow_name(settings.flow), settings.token_url));
  HttpsResponse response;
  try {
    response = post_https(settings.token_url, kFormContentType, body, limits.connect, limits.total);
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(fmt::format("获取访问令牌失败: {}", e.what()));
  }
  TokenGrant grant;
  try {
    grant = read_token_answer(response.status, response.body, response.content_type);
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
  cache_token(settings, folder / kTokenCacheFile, grant);
  return grant.access_token;
}

}  // namespace

AccessToken obtain_access_token(const Oauth2Settings& settings, const std::filesystem::path& folder,
                                const TokenRequestLimits& limits) {
  if (std::optional<std::string> token = cached_token(settings, folder / kTokenCacheFile)) return {*token, true};

  std::string refresh_token;
  std::string body;
  if (settings.flow == Oauth2Flow::client_credentials) {
    body = form({{"grant_type", "client_credentials"},
                 {"client_id", settings.client_id},
                 {"client_secret", settings.client_secret},
                 {"scope", settings.scope}});
  } else {
    const std::filesystem::path refresh_path = folder / kRefreshTokenFile;
    refresh_token = stored_refresh_token(refresh_path);
    // Before the endpoint retires the token: a successor that could not be
    // stored would leave none at all.
    try {
      check_private_file_owner(refresh_path);
    } catch (const std::runtime_error& e) {
      throw std::runtime_error(fmt::format("无法更新刷新令牌: {}", e.what()));
    }
    body = form({{"grant_type", "refresh_token"},
                 {"client_id", settings.client_id},
                 {"client_secret", settings.client_secret},
                 {"refresh_token", refresh_token},
                 {"scope", settings.scope}});
  }
  try {
    return {request_access_token(settings, folder, limits, body), false};
  } catch (const std::runtime_error& e) {
    // A proxy's or provider's text may echo what was sent, in any encoding.
    throw std::runtime_error(without_secrets(e.what(), {settings.client_secret, refresh_token}));
  }
}

}  // namespace orvane
