#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "config/config_document.h"

namespace orvane {

enum class Oauth2Provider { microsoft, google, custom };
enum class Oauth2Flow { client_credentials, refresh_token };

// The `oauth2` object of the configuration with the provider's defaults
// filled in: every endpoint an https address.
struct Oauth2Settings {
  Oauth2Provider provider = Oauth2Provider::custom;
  Oauth2Flow flow = Oauth2Flow::client_credentials;
  std::string tenant;  // Microsoft only
  std::string client_id;
  std::string client_secret;  // "" when none is configured
  // The text of client_secret_protected, still protected; "" when absent.
  // auth/oauth2_credentials.h puts the secret it holds into client_secret.
  std::string client_secret_protected;
  std::string token_url;
  std::string scope;  // "" sends none
  std::string device_code_url;
  std::string authorize_url;
};

// Whether the configuration asks for OAuth2 instead of a password: it has an
// `oauth2` key (of any value, so that a wrong one is refused, not ignored).
bool uses_oauth2(const ConfigDocument& config);

// Reads and checks the `oauth2` object. Throws std::runtime_error with one
// Chinese sentence that names the key and what to write instead: a missing
// or unknown provider or flow, a flow the provider does not offer, a
// Microsoft app-only flow without `tenant`, a missing `client_id`, an
// app-only flow without a secret (clear or protected), a `token_url` (or other endpoint) that is
// not https, a key of the wrong type. The secret is never in the text.
Oauth2Settings read_oauth2_settings(const ConfigDocument& config);

std::string_view flow_name(Oauth2Flow flow);

}  // namespace orvane
