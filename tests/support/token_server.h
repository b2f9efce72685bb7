#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/test_certificates.h"

namespace orvane::test_support {

// A small OAuth2 authorisation server over HTTPS on 127.0.0.1, for tests:
//
//   POST /token       client_credentials, refresh_token (each use hands out a
//                     new refresh token and retires the old one, as Microsoft
//                     does), the device code grant and the authorization
//                     code grant with PKCE (S256); form fields as RFC 6749
//   POST /devicecode  starts a device authorisation (RFC 8628)
//   POST /introspect  RFC 7662: {"active": true, "username": ...} for a live
//                     access token, {"active": false} otherwise; Dovecot's
//                     oauth2 passdb asks it about every token it is shown
//
// Each connection is served on a thread of its own and closed after one
// answer. Clients trust it through TrustTestCa.
//
//   TokenServer tokens;
//   DovecotServer dovecot({.oauth2_introspection = tokens.url("/introspect")});
//   ... ask tokens.url("/token") for a token, log in with it ...
class TokenServer {
 public:
  struct Options {
    std::string client_id = "orvane-test-app";
    std::string client_secret = "app-secret~1234";
    // The account that every token issued here belongs to.
    std::string user = "archive@example.test";
    int expires_in = 3600;
    // Device code polls answered authorization_pending before the user
    // counts as having approved.
    int pending_polls = 1;
    // The address the device code answer names; "" for this server's own
    // https://localhost:{port}/device.
    std::string verification_uri = {};
    CertificateFiles certificate = TestCertificates::get().localhost();
    // Runs after a token request was acted on (a refresh token rotated) and
    // before its answer goes out: a test acts at the worst moment.
    std::function<void()> before_token_answer = {};
  };

  // An answer given instead of the normal one.
  struct Answer {
    int status = 200;
    std::string body;
    std::string content_type = "application/json; charset=utf-8";
    // The request's form follows the body, as a login page or a proxy's
    // error page may echo what was posted to it.
    bool echo_form = false;
  };

  TokenServer() : TokenServer(Options{}) {}
  explicit TokenServer(Options options);
  ~TokenServer();
  TokenServer(const TokenServer&) = delete;
  TokenServer& operator=(const TokenServer&) = delete;

  int port() const;
  // "https://localhost:{port}{path}".
  std::string url(std::string_view path) const;

  // A live access token, as if issued to the application.
  std::string issue_access_token();
  // A live refresh token, as if the one-time consent had been done.
  std::string issue_refresh_token();
  // Every access token issued so far stops being active.
  void revoke_access_tokens();
  // Every refresh token issued so far is refused (invalid_grant).
  void revoke_refresh_tokens();
  bool refresh_token_live(const std::string& token) const;

  // The user's consent in the browser, as the provider's authorisation
  // page gives it: checks the authorisation address the program showed
  // (this server's client_id, response_type=code, an S256 code_challenge, a
  // redirect_uri and a state) and returns the address the browser is sent
  // back to, "{redirect_uri}?code=...&state=...", its code good for one
  // exchange with that verifier and redirect_uri. Throws std::invalid_argument
  // naming what the address lacks.
  std::string approve(std::string_view authorization_address);

  // The next requests to /token get `answer` instead.
  void answer_token_requests(Answer answer);

  // The form fields of each request to /token so far, in order.
  std::vector<std::map<std::string, std::string>> token_requests() const;
  int introspections() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Form fields of an application/x-www-form-urlencoded body.
std::map<std::string, std::string> parse_form(std::string_view body);

}  // namespace orvane::test_support
