/*
 * Reads the configuration's oauth2 object into settings with the provider's defaults filled in,
 * and throws at the first thing it cannot use. The steps of read_oauth2_settings depend on one
 * another: provider and flow come first because they decide which other keys are required and
 * which defaults apply, then the texts are read as written, then the gaps are filled. The https
 * test comes last so that it covers configured and default addresses alike. uses_oauth2 tells
 * beforehand whether the key is there, since reading without it is refused.
 */
#include "config/oauth2_settings.h"

#include <stdexcept>

#include <fmt/format.h>

#include "config/config_keys.h"

namespace orvane {
namespace {

constexpr std::string_view kMicrosoftAuthority = "https://login.microsoftonline.com";
// The scopes of IMAP access: app-only through the application permission,
// delegated through the user's consent plus offline_access for a refresh
// token.
constexpr std::string_view kMicrosoftAppScope = "https://outlook.office365.com/.default";
constexpr std::string_view kMicrosoftUserScope = "https://outlook.office365.com/IMAP.AccessAsUser.All offline_access";
constexpr std::string_view kGoogleTokenUrl = "https://oauth2.googleapis.com/token";
constexpr std::string_view kGoogleAuthorizeUrl = "https://accounts.google.com/o/oauth2/v2/auth";
constexpr std::string_view kGoogleScope = "https://mail.google.com/";

// [[noreturn]] matters to the callers: read_oauth2_settings dereferences `object` right after
// refusing a null one, with no return in between.
[[noreturn]] void refuse(std::string_view text) { throw std::runtime_error(fmt::format("OAuth2 配置错误: {}", text)); }

std::string key_name(std::string_view key) { return fmt::format("oauth2.{}", key); }

// The text at `key`, or "" when absent; refuses another type.
std::string text_at(const ConfigDocument& object, std::string_view key) {
  const ConfigDocument* value = find_key(object, key);
  // null counts as absent, so a key set to null gets the same default, or the same refusal, as one
  // left out.
  if (value == nullptr || value->is_null()) return {};
  if (!kOauth2TextType.holds(*value))
    refuse(fmt::format("{} {}", key_name(key), wrong_type_text(kOauth2TextType, *value)));
  return value->get<std::string>();
}

// An empty address passes, because some may stay unset: there is no default authorize_url for
// microsoft, for instance.
void require_https(std::string_view key, const std::string& url) {
  if (!url.empty() && !url.starts_with("https://")) {
    refuse(fmt::format("{} 必须是 https:// 开头的地址（令牌只能经加密连接传送），实际为 \"{}\"", key_name(key), url));
  }
}

// The tenant becomes the first part of the path: "organizations" and "token" give
// /organizations/oauth2/v2.0/token.
std::string with_tenant(std::string_view tenant, std::string_view tail) {
  return fmt::format("{}/{}/oauth2/v2.0/{}", kMicrosoftAuthority, tenant, tail);
}

}  // namespace

// Presence alone counts, whatever the value; its type is tested only in read_oauth2_settings.
bool uses_oauth2(const ConfigDocument& config) { return find_key(config, kOauth2Key) != nullptr; }

// Returns the same constants that read_oauth2_settings compares with. Any flow but
// client_credentials gets the name of refresh_token, so a new enumerator needs a case here.
std::string_view flow_name(Oauth2Flow flow) {
  return flow == Oauth2Flow::client_credentials ? kOauth2FlowClientCredentials : kOauth2FlowRefreshToken;
}

Oauth2Settings read_oauth2_settings(const ConfigDocument& config) {
  const ConfigDocument* object = find_key(config, kOauth2Key);
  if (object == nullptr) refuse("配置文件中没有 oauth2");
  if (!kOauth2Type.holds(*object)) refuse(fmt::format("oauth2 {}", wrong_type_text(kOauth2Type, *object)));

  Oauth2Settings settings;
  const std::string provider = text_at(*object, kOauth2ProviderKey);
  if (provider == "microsoft") {
    settings.provider = Oauth2Provider::microsoft;
  } else if (provider == "google") {
    settings.provider = Oauth2Provider::google;
  } else if (provider == "custom") {
    settings.provider = Oauth2Provider::custom;
  } else if (provider.empty()) {
    refuse("缺少 oauth2.provider（应为 \"microsoft\"、\"google\" 或 \"custom\"）");
  } else {
    refuse(fmt::format("oauth2.provider \"{}\" 无法识别（应为 \"microsoft\"、\"google\" 或 \"custom\"）", provider));
  }

  const std::string flow = text_at(*object, kOauth2FlowKey);
  if (flow == kOauth2FlowClientCredentials) {
    settings.flow = Oauth2Flow::client_credentials;
  } else if (flow == kOauth2FlowRefreshToken) {
    settings.flow = Oauth2Flow::refresh_token;
  } else if (flow.empty()) {
    refuse("缺少 oauth2.flow（应为 \"client_credentials\" 或 \"refresh_token\"）");
  } else {
    refuse(fmt::format("oauth2.flow \"{}\" 无法识别（应为 \"client_credentials\" 或 \"refresh_token\"）", flow));
  }
  // Tested before client_id and the secret, so that this pair is refused for what it is and not
  // for a missing key that would not help.
  if (settings.provider == Oauth2Provider::google && settings.flow == Oauth2Flow::client_credentials) {
    refuse("Google 不为 Gmail 提供 client_credentials（仅应用）流程：请用 \"refresh_token\"，或改用应用专用密码");
  }

  settings.tenant = text_at(*object, kOauth2TenantKey);
  settings.client_id = text_at(*object, kOauth2ClientIdKey);
  settings.client_secret = text_at(*object, kOauth2ClientSecretKey);
  settings.client_secret_protected = text_at(*object, kOauth2ClientSecretProtectedKey);
  settings.token_url = text_at(*object, kOauth2TokenUrlKey);
  settings.scope = text_at(*object, kOauth2ScopeKey);
  settings.device_code_url = text_at(*object, kOauth2DeviceCodeUrlKey);
  settings.authorize_url = text_at(*object, kOauth2AuthorizeUrlKey);
  if (settings.client_id.empty()) refuse("缺少 oauth2.client_id（应用注册的应用程序（客户端）ID）");
  // Either form of the secret is enough, and both are kept if both are given. The refresh_token
  // flow may have neither.
  if (settings.flow == Oauth2Flow::client_credentials && settings.client_secret.empty() &&
      settings.client_secret_protected.empty()) {
    refuse(
        "client_credentials 流程需要 oauth2.client_secret 或 oauth2.client_secret_protected（应用注册中的客户端密钥）");
  }

  switch (settings.provider) {
    case Oauth2Provider::microsoft:
      if (settings.tenant.empty()) {
        if (settings.flow == Oauth2Flow::client_credentials) {
          refuse(
              "Microsoft 的 client_credentials 流程需要 oauth2.tenant（目录（租户）ID 或域名，如 "
              "contoso.onmicrosoft.com）");
        }
        // This must be set before the addresses below, which carry the tenant in their path.
        // "organizations" is Microsoft's shared endpoint for work and school accounts.
        settings.tenant = "organizations";
      }
      // A configured address is kept as written, and the tenant then has no effect on it.
      if (settings.token_url.empty()) settings.token_url = with_tenant(settings.tenant, "token");
      if (settings.device_code_url.empty()) settings.device_code_url = with_tenant(settings.tenant, "devicecode");
      if (settings.scope.empty()) {
        settings.scope = settings.flow == Oauth2Flow::client_credentials ? kMicrosoftAppScope : kMicrosoftUserScope;
      }
      break;
    // device_code_url gets no default here and stays empty unless configured.
    case Oauth2Provider::google:
      if (settings.token_url.empty()) settings.token_url = kGoogleTokenUrl;
      if (settings.authorize_url.empty()) settings.authorize_url = kGoogleAuthorizeUrl;
      if (settings.scope.empty()) settings.scope = kGoogleScope;
      break;
    case Oauth2Provider::custom:
      // Only the token address is required of a custom provider; an absent scope or other address
      // stays empty.
      if (settings.token_url.empty()) refuse("provider 为 \"custom\" 时需要 oauth2.token_url（令牌端点的地址）");
      break;
  }
  require_https(kOauth2TokenUrlKey, settings.token_url);
  require_https(kOauth2DeviceCodeUrlKey, settings.device_code_url);
  require_https(kOauth2AuthorizeUrlKey, settings.authorize_url);
  return settings;
}

}  // namespace orvane
