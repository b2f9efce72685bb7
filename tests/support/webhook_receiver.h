#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/test_certificates.h"

namespace orvane::test_support {

// A chat robot's webhook over HTTPS on 127.0.0.1, for tests: it records
// every POST that reaches it and answers each with the answer set (by
// default HTTP 200 with {"errcode":0,"errmsg":"ok"}, as WeCom's and
// DingTalk's robots answer). Each connection is served on a thread of its
// own and closed after one answer. Clients trust it through TrustTestCa.
//
//   WebhookReceiver robot;
//   ... post to robot.url("/robot/send?access_token=...") ...
//   robot.requests()[0].body
class WebhookReceiver {
 public:
  struct Options {
    CertificateFiles certificate = TestCertificates::get().localhost();
  };

  struct Answer {
    int status = 200;
    std::string body = R"({"errcode":0,"errmsg":"ok"})";
    // Reads the request, then says nothing until the client gives up (or
    // the receiver stops): a robot that stalls.
    bool stall = false;
  };

  struct Request {
    std::string target;  // path and query, as sent: "/robot/send?access_token=..."
    std::string content_type;
    std::string body;
  };

  WebhookReceiver() : WebhookReceiver(Options{}) {}
  explicit WebhookReceiver(Options options);
  ~WebhookReceiver();
  WebhookReceiver(const WebhookReceiver&) = delete;
  WebhookReceiver& operator=(const WebhookReceiver&) = delete;

  // "https://localhost:{port}{path_and_query}".
  std::string url(std::string_view path_and_query) const;

  // The answer to the requests from now on.
  void answer(Answer answer);

  // The POSTs received so far, in order.
  std::vector<Request> requests() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The value of the query field `name` of `target`, percent-decoded; nullopt
// when the field is absent.
std::optional<std::string> query_field(const std::string& target, std::string_view name);

}  // namespace orvane::test_support
