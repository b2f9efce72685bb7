/*
 * Runs small "oauth2" sections through read_oauth2_settings and compares either the endpoints and
 * scope it fills in or the error it throws. Both tests are tables whose rows pass through
 * with_oauth2, which puts the section where the reader looks for it. The accepted rows cover
 * defaults and explicit values; the refused rows each start from a working section or replace it
 * with something that is no object.
 */
#include "config/oauth2_settings.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// Nests the section under the "oauth2" key of an otherwise empty document. The value need not be
// an object, which lets a row pass plain text there.
ConfigDocument with_oauth2(ConfigDocument oauth2) { return ConfigDocument{{"oauth2", std::move(oauth2)}}; }

TEST(Oauth2Settings, FillsInEachProvidersEndpointsAndScope) {
  struct Case {
    const char* name;
    ConfigDocument oauth2;
    const char* token_url;
    const char* scope;
    const char* device_code_url;
    const char* authorize_url;
  };
  // For Microsoft the tenant becomes part of the URL path, so "t" gives ".../t/oauth2/v2.0/token",
  // and a delegated flow without a tenant uses "organizations". The flow picks the default scope:
  // ".default" for client_credentials, the IMAP scope with offline_access for refresh_token. An
  // explicit token_url or scope replaces just that value, and the device code URL is still built
  // from the tenant. An empty string means that the provider gets no value for that field.
  const Case cases[] = {
      {"Microsoft app-only",
       {{"provider", "microsoft"},
        {"flow", "client_credentials"},
        {"tenant", "contoso.onmicrosoft.com"},
        {"client_id", "app"},
        {"client_secret", "s"}},
       "https://login.microsoftonline.com/contoso.onmicrosoft.com/oauth2/v2.0/token",
       "https://outlook.office365.com/.default",
       "https://login.microsoftonline.com/contoso.onmicrosoft.com/oauth2/v2.0/devicecode",
       ""},
      {"Microsoft app-only, protected secret",
       {{"provider", "microsoft"},
        {"flow", "client_credentials"},
        {"tenant", "t"},
        {"client_id", "app"},
        {"client_secret_protected", "AAAA"}},
       "https://login.microsoftonline.com/t/oauth2/v2.0/token",
       "https://outlook.office365.com/.default",
       "https://login.microsoftonline.com/t/oauth2/v2.0/devicecode",
       ""},
      {"Microsoft delegated, no tenant",
       {{"provider", "microsoft"}, {"flow", "refresh_token"}, {"client_id", "app"}},
       "https://login.microsoftonline.com/organizations/oauth2/v2.0/token",
       "https://outlook.office365.com/IMAP.AccessAsUser.All offline_access",
       "https://login.microsoftonline.com/organizations/oauth2/v2.0/devicecode",
       ""},
      {"national cloud",
       {{"provider", "microsoft"},
        {"flow", "client_credentials"},
        {"tenant", "t"},
        {"client_id", "app"},
        {"client_secret", "s"},
        {"token_url", "https://login.chinacloudapi.cn/t/oauth2/v2.0/token"},
        {"scope", "https://partner.outlook.cn/.default"}},
       "https://login.chinacloudapi.cn/t/oauth2/v2.0/token",
       "https://partner.outlook.cn/.default",
       "https://login.microsoftonline.com/t/oauth2/v2.0/devicecode",
       ""},
      {"Google",
       {{"provider", "google"}, {"flow", "refresh_token"}, {"client_id", "app"}, {"client_secret", "s"}},
       "https://oauth2.googleapis.com/token",
       "https://mail.google.com/",
       "",
       "https://accounts.google.com/o/oauth2/v2/auth"},
      {"custom",
       {{"provider", "custom"},
        {"flow", "client_credentials"},
        {"client_id", "app"},
        {"client_secret", "s"},
        {"token_url", "https://localhost:1/token"}},
       "https://localhost:1/token",
       "",
       "",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An exception here is not caught, so a row that is refused by mistake fails the test and the
    // rows after it do not run.
    const Oauth2Settings settings = read_oauth2_settings(with_oauth2(c.oauth2));
    EXPECT_EQ(settings.token_url, c.token_url);
    EXPECT_EQ(settings.scope, c.scope);
    EXPECT_EQ(settings.device_code_url, c.device_code_url);
    EXPECT_EQ(settings.authorize_url, c.authorize_url);
  }
}

TEST(Oauth2Settings, RefusesWhatCannotWorkWithOneLineNamingTheKey) {
  struct Case {
    const char* name;
    ConfigDocument oauth2;
    const char* error;
  };
  // This section is complete, with the same keys as the first accepted row above, so an error in a
  // changed copy comes from the one key that was changed.
  const ConfigDocument app{{"provider", "microsoft"},
                           {"flow", "client_credentials"},
                           {"tenant", "t"},
                           {"client_id", "app"},
                           {"client_secret", "the-secret"}};
  // Works on a copy, which keeps the rows independent of each other. A null value removes the key
  // instead of storing null, so changed("tenant", nullptr) tests a missing tenant; a row for an
  // explicit null would need another way to build its section.
  const auto changed = [&](const char* key, ConfigDocument value) {
    ConfigDocument copy = app;
    if (value.is_null()) {
      copy.erase(key);
    } else {
      copy[key] = std::move(value);
    }
    return copy;
  };
  // Some rows fail through the keys they leave alone: switching the provider to "google" keeps the
  // client_credentials flow, which is refused for Gmail, and switching it to "custom" leaves no
  // token_url, for which that provider has no default.
  const Case cases[] = {
      {"not an object", "microsoft", "oauth2 应为对象，实际为 string"},
      {"no provider", changed("provider", nullptr), "缺少 oauth2.provider"},
      {"unknown provider", changed("provider", "yahoo"), "oauth2.provider \"yahoo\" 无法识别"},
      {"no flow", changed("flow", nullptr), "缺少 oauth2.flow"},
      {"unknown flow", changed("flow", "password"), "oauth2.flow \"password\" 无法识别"},
      {"Google app-only", changed("provider", "google"), "Google 不为 Gmail 提供 client_credentials"},
      {"no tenant", changed("tenant", nullptr), "需要 oauth2.tenant"},
      {"no client_id", changed("client_id", nullptr), "缺少 oauth2.client_id"},
      {"no secret", changed("client_secret", nullptr), "需要 oauth2.client_secret"},
      {"client_id a number", changed("client_id", 42), "oauth2.client_id 应为文本，实际为 number"},
      {"token_url not https", changed("token_url", "http://login.example/token"),
       "oauth2.token_url 必须是 https:// 开头的地址"},
      {"custom without token_url", changed("provider", "custom"), "需要 oauth2.token_url"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      read_oauth2_settings(with_oauth2(c.oauth2));
      // Records the failure without leaving the test, so the remaining rows still run.
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      const std::string text = e.what();
      // The expected text may stand anywhere in the message, so wording around it can change
      // freely. The second check holds the rule that an error must not repeat the client secret,
      // because its text can end up on a console or in a log.
      EXPECT_NE(text.find(c.error), std::string::npos) << text;
      EXPECT_EQ(text.find("the-secret"), std::string::npos) << text;
    }
  }
}

}  // namespace
}  // namespace orvane
