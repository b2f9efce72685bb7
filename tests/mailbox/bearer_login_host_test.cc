// Logging in with an OAuth2 bearer token: against Dovecot's oauth2 passdb,
// which asks a local token server about each token, and against scripted
// servers for what Dovecot does not do (no SASL-IR, OAUTHBEARER only).
#include <functional>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "mailbox/mailbox_connection.h"
#include "mailbox/mailbox_error.h"
#include "mailbox/provider_advice.h"
#include "text/base64.h"
#include "support/dovecot_server.h"
#include "support/scripted_imap_server.h"
#include "support/test_certificates.h"
#include "support/token_server.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using ::orvane::test_support::DovecotServer;
using ::orvane::test_support::ImapScript;
using ::orvane::test_support::ScriptedImapServer;
using ::orvane::test_support::TokenServer;
using Lines = std::vector<std::string>;

constexpr std::string_view kUser = "archive@example.test";
// Searched for in error texts below, which must not repeat it.
constexpr std::string_view kToken = "at-secret-token.0123";

// Builds the SASL response for XOAUTH2: the fields end with the byte 0x01, and one more ends the
// whole. The literal is split after the first \x01 because a hex escape takes in all the hex
// digits that follow, and the "a" of "auth" is one.
std::string xoauth2(std::string_view token = kToken) {
  return encode_base64(
      fmt::format("user={}\x01"
                  "auth=Bearer {}\x01\x01",
                  kUser, token));
}

// Turns a MailboxError into its text. Any other exception passes through and fails the test, and
// when nothing is thrown the returned text contains none of the messages the tests look for.
std::string error_of(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const MailboxError& e) {
    return e.what();
  }
  return "(no failure)";
}

// The opening shared by the scripts: a greeting, then the answer to CAPABILITY with the given
// words added. Doubled braces come out of fmt::format as "{tag}", the same form that the
// unformatted script lines use.
ImapScript greeted(std::string_view capabilities) {
  return ImapScript()
      .send("* OK scripted server ready\r\n")
      .answer("CAPABILITY", fmt::format("* CAPABILITY IMAP4rev1 {}\r\n{{tag}} OK done\r\n", capabilities));
}

// trust_ is built with the fixture and lasts until the test is over, so it covers each connection
// that open makes to localhost.
class BearerLogin : public ::testing::Test {
 protected:
  static std::unique_ptr<MailboxConnection> open(int port) {
    return MailboxConnection::open(MailboxEndpoint{"localhost", port, 10s, 10s});
  }

  ::orvane::test_support::TrustTestCa trust_;
};

TEST_F(BearerLogin, DovecotTakesALiveTokenAndRefusesADeadOne) {
  // GTEST_SKIP returns from the test, so nothing below runs where Dovecot can't be started.
  if (!::orvane::test_support::dovecot_can_run()) GTEST_SKIP() << ::orvane::test_support::kDovecotNeedsRoot;
  // Declared before the Dovecot server, which needs its address and asks it about tokens. Being
  // destroyed in reverse order, the token server also outlives Dovecot.
  TokenServer tokens;
  DovecotServer dovecot({.oauth2_introspection_url = tokens.url("/introspect")});
  dovecot.seed("Subject: one\r\n\r\nbody\r\n");

  const std::string live = tokens.issue_access_token();
  const auto connection = open(dovecot.port());
  ASSERT_NO_THROW(connection->authenticate_bearer(dovecot.user(), live)) << dovecot.server_log();
  EXPECT_EQ(connection->select("inbox").status, "OK");
  // Shows that Dovecot really asked about the token. The number of times is up to Dovecot, hence
  // no exact count.
  EXPECT_GE(tokens.introspections(), 1);
  connection->logout();

  // The same token is tried again on a new connection, so the revocation is the one thing that has
  // changed. The error must name the server's code without quoting the token.
  tokens.revoke_access_tokens();
  const std::string error = error_of([&] { open(dovecot.port())->authenticate_bearer(dovecot.user(), live); });
  EXPECT_NE(error.find("AUTHENTICATIONFAILED"), std::string::npos) << error;
  EXPECT_EQ(error.find(live), std::string::npos) << error;
}

TEST_F(BearerLogin, SendsTheResponseWithTheCommandOrAfterTheContinuation) {
  struct Case {
    const char* name;
    const char* capabilities;
    Lines expected;
  };
  // Stands for the OAUTHBEARER response, which names the server's port.
  const std::string oauthbearer = "(OAUTHBEARER response)";
  // With SASL-IR the response travels on the AUTHENTICATE line. Without it the client sends the
  // bare command, waits for the server's "+" and then sends the response as a line of its own.
  // XOAUTH2 is chosen even when OAUTHBEARER is listed first.
  const Case cases[] = {
      {"SASL-IR", "SASL-IR AUTH=XOAUTH2", {"CAPABILITY", "AUTHENTICATE XOAUTH2 " + xoauth2()}},
      {"no SASL-IR", "AUTH=XOAUTH2", {"CAPABILITY", "AUTHENTICATE XOAUTH2", xoauth2()}},
      {"XOAUTH2 preferred",
       "SASL-IR AUTH=OAUTHBEARER AUTH=XOAUTH2",
       {"CAPABILITY", "AUTHENTICATE XOAUTH2 " + xoauth2()}},
      {"OAUTHBEARER only", "AUTH=OAUTHBEARER", {"CAPABILITY", "AUTHENTICATE OAUTHBEARER", oauthbearer}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Goes by the start of the string, so a case that offers SASL-IR has to list it first.
    const bool initial = std::string_view(c.capabilities).starts_with("SASL-IR");
    // expect() without a text takes whatever line comes; the lines themselves are compared at the
    // end through server.commands().
    ImapScript script = greeted(c.capabilities).expect();
    if (!initial) script.send("+ \r\n").expect();
    // The OK carries the new capabilities, so the client has no need to ask again, and the
    // expected lists hold a single CAPABILITY.
    ScriptedImapServer server(script.send("{tag} OK [CAPABILITY IMAP4rev1] Logged in\r\n"));
    const auto connection = open(server.port());
    EXPECT_NO_THROW(connection->authenticate_bearer(kUser, kToken));
    Lines expected = c.expected;
    // The OAUTHBEARER response contains the port, which is known only once the server is running,
    // so it is filled in here.
    if (expected.back() == oauthbearer) {
      expected.back() =
          encode_base64(fmt::format("n,a={},\x01host=localhost\x01port={}\x01"
                                    "auth=Bearer {}\x01\x01",
                                    kUser, server.port(), kToken));
    }
    EXPECT_EQ(server.commands(), expected);
  }
}

TEST_F(BearerLogin, ARefusalsChallengeIsAnsweredAndExplained) {
  // What Gmail shows for a token it does not take.
  const std::string challenge =
      encode_base64(R"({"status":"400","schemes":"Bearer","scope":"https://mail.google.com/"})");
  // The challenge can follow the command directly or the separately sent response, and the client
  // must handle it the same way in both.
  for (const bool initial : {true, false}) {
    SCOPED_TRACE(initial ? "SASL-IR" : "after the continuation");
    ImapScript script = greeted(initial ? "SASL-IR AUTH=XOAUTH2" : "AUTH=XOAUTH2").expect();
    if (!initial) script.send("+ \r\n").expect();
    // A refusal takes two steps: the server sends its reason as a "+" line in base64, and gives
    // the tagged NO only after the client has answered with an empty line. A client that skipped
    // the answer would wait for a NO that never comes. The NO here repeats the token, to check
    // that the client removes it from the error.
    script.send(fmt::format("+ {}\r\n", challenge))
        .expect("")  // the empty line that lets the server finish
        .send("{tag} NO [AUTHENTICATIONFAILED] Invalid credentials (Failure) " + std::string(kToken) + "\r\n");
    ScriptedImapServer server(std::move(script));
    const std::string error = error_of([&] { open(server.port())->authenticate_bearer(kUser, kToken); });
    EXPECT_NE(error.find("OAuth2 登录失败 (XOAUTH2): NO [AUTHENTICATIONFAILED] Invalid credentials (Failure)"),
              std::string::npos)
        << error;
    EXPECT_NE(error.find("status 400"), std::string::npos) << error;
    EXPECT_EQ(error.find(kToken), std::string::npos) << error;
    // Confirms that the empty line was sent, as the script expects it word for word.
    EXPECT_TRUE(server.mismatches().empty());
  }
}

// A server's challenge is outside input like any reply: one nested 100,000
// deep overflowed the stack when it was serialised for the failure line.
TEST_F(BearerLogin, AChallengeNestedDeepIsToldWithoutWalkingIt) {
  // Makes 200,000 brackets. The objects below come to 600,001 bytes: five for each opening, one
  // for the 1 and one for each closing brace.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  std::string deep_objects;
  for (int i = 0; i < 100000; ++i) deep_objects += R"({"a":)";
  deep_objects += "1" + std::string(100000, '}');
  struct Case {
    const char* name;
    std::string challenge;
    const char* told;
  };
  // The two deep challenges are quoted from their beginning as raw text, while the shallow one is
  // summed up by member, with its list given as one item.
  const Case cases[] = {
      {"a member nested 100,000 deep", R"({"status":"401","details":)" + deep + "}", "（服务器的说明: {\"status"},
      {"objects 100,000 deep", deep_objects, "（服务器的说明: {\"a\":{\"a\":"},
      {"a member nested a little", R"({"status":"401","details":[[["x"]]]})",
       "（服务器的说明: details 列表（1 项）, status 401）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedImapServer server(greeted("SASL-IR AUTH=XOAUTH2")
                                  .expect()
                                  .send(fmt::format("+ {}\r\n", encode_base64(c.challenge)))
                                  .expect("")
                                  .send("{tag} NO [AUTHENTICATIONFAILED] Invalid credentials\r\n"));
    const std::string error = error_of([&] { open(server.port())->authenticate_bearer(kUser, kToken); });
    EXPECT_NE(error.find("OAuth2 登录失败 (XOAUTH2): NO [AUTHENTICATIONFAILED] Invalid credentials"), std::string::npos)
        << error;
    // On failure the first 400 bytes are printed, enough to see the wording without flooding the
    // test output.
    EXPECT_NE(error.find(c.told), std::string::npos) << error.substr(0, 400);
    // The challenges run to hundreds of thousands of bytes, so the quoted text has to be cut to
    // stay below this.
    EXPECT_LT(error.size(), 2000u);
  }
}

// Exchange Online takes the token of an app whose service principal has no
// right to the mailbox and refuses what follows; the line must say what to
// set up, whichever command the refusal comes to.
TEST_F(BearerLogin, ProviderRefusalsAfterTheTokenAreExplained) {
  constexpr std::string_view kNotConnected = "User is authenticated but not connected.";
  struct Case {
    const char* name;
    ImapScript script;
    bool select;  // the refusal comes to the SELECT after the login
    std::string error;
    bool advice;
  };
  // The first case is a plain refusal and gets no advice; the other three carry Exchange's
  // sentence and do, whether as NO or BAD. In the last case the OK brings no capabilities, so the
  // script answers a second CAPABILITY before it expects the SELECT.
  const Case cases[] = {
      {"AUTHENTICATE refused with NO",
       greeted("SASL-IR AUTH=XOAUTH2").expect().send("{tag} NO AUTHENTICATE failed.\r\n"), false,
       "OAuth2 登录失败 (XOAUTH2): NO AUTHENTICATE failed.", false},
      {"AUTHENTICATE refused with BAD",
       greeted("SASL-IR AUTH=XOAUTH2").expect().send(fmt::format("{{tag}} BAD {}\r\n", kNotConnected)), false,
       fmt::format("服务器拒绝了 AUTHENTICATE 命令: BAD {}", kNotConnected), true},
      {"AUTHENTICATE refused with NO in Exchange's words",
       greeted("SASL-IR AUTH=XOAUTH2").expect().send(fmt::format("{{tag}} NO {}\r\n", kNotConnected)), false,
       fmt::format("OAuth2 登录失败 (XOAUTH2): NO {}", kNotConnected), true},
      {"SELECT refused with BAD after the login",
       greeted("SASL-IR AUTH=XOAUTH2")
           .expect()
           .send("{tag} OK AUTHENTICATE completed.\r\n")
           .answer("CAPABILITY", "* CAPABILITY IMAP4rev1 IDLE MOVE\r\n{tag} OK CAPABILITY completed.\r\n")
           .expect()
           .send(fmt::format("{{tag}} BAD {}\r\n", kNotConnected)),
       true, fmt::format("服务器拒绝了 SELECT 命令: BAD {}", kNotConnected), true},
  };
  // Taken from the function itself, so rewording the advice doesn't break the exact comparison
  // below. It is dereferenced unchecked, which relies on there being advice for this sentence.
  const std::string advice(*provider_advice(kNotConnected));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedImapServer server(c.script);
    const std::string error = error_of([&] {
      const auto connection = open(server.port());
      connection->authenticate_bearer(kUser, kToken);
      if (c.select) connection->select("INBOX");
    });
    EXPECT_TRUE(error.starts_with(c.error)) << error;
    // Compares two truth values, so advice that appears where none belongs fails just as missing
    // advice does.
    EXPECT_EQ(error.find("Add-MailboxPermission") != std::string::npos, c.advice) << error;
    if (c.advice) {
      // The whole text must match, which rules out advice added twice, once for the login and once
      // for the command.
      EXPECT_EQ(error, fmt::format("{}（{}）", c.error, advice));
    }
    EXPECT_EQ(error.find(kToken), std::string::npos) << error;
    EXPECT_TRUE(server.mismatches().empty());
  }
}

TEST_F(BearerLogin, WhatCannotTravelFailsBeforeAnythingIsSent) {
  struct Case {
    const char* name;
    const char* capabilities;
    std::string user;
    std::string token;
    const char* error;
  };
  // The byte 0x01 separates the fields of the response, so a user name containing it would add an
  // auth field of its own. That case is refused for the name although its token is valid.
  const Case cases[] = {
      {"no bearer mechanism", "SASL-IR AUTH=PLAIN", std::string(kUser), std::string(kToken),
       "服务器不支持 OAuth2 登录"},
      {"token with a space", "AUTH=XOAUTH2", std::string(kUser), "at x", "访问令牌为空或含有空格、控制字符"},
      {"empty token", "AUTH=XOAUTH2", std::string(kUser), "", "访问令牌为空"},
      {"user with ^A", "AUTH=XOAUTH2",
       "a\x01"
       "auth=Bearer x",
       std::string(kToken), "不能用于 OAuth2 登录"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedImapServer server(greeted(c.capabilities));
    const std::string error = error_of([&] { open(server.port())->authenticate_bearer(c.user, c.token); });
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    // CAPABILITY still goes out, since its answer tells which mechanisms exist. Nothing after it
    // means that neither the user name nor the token left the client.
    EXPECT_EQ(server.commands(), Lines{"CAPABILITY"});
  }
}

}  // namespace
}  // namespace orvane
