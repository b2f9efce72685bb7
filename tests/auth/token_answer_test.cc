/*
 * Hands made-up token endpoint answers, each a status and a body and in one test a content type,
 * to the function that reads them. A usable answer becomes a grant; the others must end in a
 * std::runtime_error whose text tells the user what went wrong. Those texts are also searched for
 * pieces of the answer that must not reach a log. The last test pins the upper bound on the
 * lifetime.
 */
#include "auth/token_answer.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(TokenAnswer, ReadsAGrant) {
  struct Case {
    const char* body;
    long long expires_in;
    std::optional<std::string> refresh_token;
  };
  // The refresh token is optional: an answer without one gives nullopt, not empty text, so a
  // caller can tell that none was sent.
  const Case cases[] = {
      {R"({"token_type":"Bearer","expires_in":3599,"access_token":"at-1"})", 3599, std::nullopt},
      // Older Microsoft endpoints send the number as text.
      {R"({"expires_in":"3599","access_token":"at-1","refresh_token":"rt-2"})", 3599, "rt-2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const TokenGrant grant = read_token_answer(200, c.body);
    EXPECT_EQ(grant.access_token, "at-1");
    EXPECT_EQ(grant.expires_in.count(), c.expires_in);
    EXPECT_EQ(grant.refresh_token, c.refresh_token);
  }
}

TEST(TokenAnswer, EveryBadOrRefusingAnswerIsOneClearLine) {
  // The expected text need only occur somewhere in the message, so an entry can pin just the part
  // that sets its case apart.
  struct Case {
    const char* name;
    int status;
    std::string body;
    const char* expected;
  };
  // Status 200 alone does not make a grant: a missing or unusable access_token or expires_in is
  // refused as well. For refusals, a known code in the description decides the hint before the
  // general error does: invalid_client with AADSTS7000222 says the secret has expired, while a
  // bare invalid_client asks to check client_id and client_secret. In the wrong secret case the
  // description holds a line break, and the hint follows directly on "provided.", so the trace
  // line after the break is dropped and the message stays on one line.
  const Case cases[] = {
      {"not JSON", 200, "<html>proxy login</html>",
       "令牌端点的回答 (HTTP 200，没有 Content-Type，24 字节) 不是可用的 JSON"},
      {"no access_token", 200, R"({"expires_in":3600})", "令牌端点的回答中没有 access_token"},
      {"access_token a number", 200, R"({"access_token":5,"expires_in":3600})", "没有 access_token"},
      {"expires_in as words", 200, R"({"access_token":"at-x","expires_in":"an hour"})",
       "令牌端点回答的 expires_in 不是正整数秒数: \"an hour\""},
      {"expires_in nested", 200, R"({"access_token":"at-x","expires_in":[[[3600]]]})",
       "令牌端点回答的 expires_in 不是正整数秒数: 列表（1 项）"},
      {"expires_in zero", 200, R"({"access_token":"at-x","expires_in":0})", "不是正整数秒数: 0"},
      {"nested 100,000 deep", 200,
       (R"({"access_token":"at-x","expires_in":)" + std::string(100000, '[') + std::string(100000, ']') + "}"),
       "不是可用的 JSON: JSON 嵌套超过 32 层"},
      {"no expires_in", 200, R"({"access_token":"at-x"})", "没有 expires_in"},
      {"wrong secret", 401,
       R"({"error":"invalid_client","error_description":"AADSTS7000215: Invalid client secret provided.\r\nTrace ID: 1"})",
       "令牌端点拒绝了请求 (HTTP 401): invalid_client - AADSTS7000215: Invalid client secret "
       "provided.。客户端密钥错误"},
      {"expired secret", 401, R"({"error":"invalid_client","error_description":"AADSTS7000222: expired"})",
       "客户端密钥已过期"},
      {"unknown application", 400,
       R"({"error":"unauthorized_client","error_description":"AADSTS700016: Application not found"})",
       "目录中找不到这个应用"},
      {"no consent", 400,
       R"({"error":"invalid_grant","error_description":"AADSTS65001: The user or administrator has not consented"})",
       "应用尚未获得同意"},
      {"revoked refresh token", 400,
       R"({"error":"invalid_grant","error_description":"Token has been expired or revoked."})",
       "刷新令牌已失效（被撤销、过期、或账户密码已更改）：请以计划任务的账户重新运行 orvane-replay --authorize"},
      {"generic invalid_client", 401, R"({"error":"invalid_client"})", "请核对 client_id 和 client_secret"},
      {"unauthorized_client", 400, R"({"error":"unauthorized_client"})", "这个应用不允许使用此流程"},
      {"error without text", 500, R"({})", "令牌端点拒绝了请求 (HTTP 500): (无 error)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      read_token_answer(c.status, c.body);
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      const std::string text = e.what();
      EXPECT_NE(text.find(c.expected), std::string::npos) << text;
      // The bodies with a usable access token carry "at-x", so this catches a refusal over
      // expires_in that repeats the token beside it.
      EXPECT_EQ(text.find("at-x"), std::string::npos) << text;
    }
  }
}

// A login page, a proxy's error page or a misconfigured endpoint answers in
// HTML or plain text, which may echo the form just posted: the line tells
// what came, never what it says.
TEST(TokenAnswer, AnAnswerThatIsNotJsonIsDescribedNotQuoted) {
  // The body holds two secrets, markup and a terminal escape sequence, so quoting even a short
  // stretch of it would likely trip one of the searches below.
  const std::string echoed =
      "<html><body>Sign in<form>grant_type=refresh_token&refresh_token=rt-secret-0123&client_secret=s3cr3t%7E1"
      "</form>\x1b[2J</body></html>";
  try {
    read_token_answer(200, echoed, "text/html; charset=utf-8");
    ADD_FAILURE() << "accepted";
  } catch (const std::runtime_error& e) {
    const std::string text = e.what();
    // The size is taken from the body itself, so the page can be edited without touching the
    // expected line. The content type is repeated as it was sent.
    EXPECT_TRUE(text.starts_with(
        fmt::format("令牌端点的回答 (HTTP 200，text/html; charset=utf-8，{} 字节) 不是可用的 JSON", echoed.size())))
        << text;
    EXPECT_EQ(text.find("rt-secret"), std::string::npos) << text;
    EXPECT_EQ(text.find("s3cr3t"), std::string::npos) << text;
    EXPECT_EQ(text.find("<html>"), std::string::npos) << text;
  }
}

// A lifetime too large to add to a clock is the longest kept, not a wrap
// into the past.
TEST(TokenAnswer, ExpiresInIsCappedBeforeAnyArithmetic) {
  struct Case {
    const char* expires_in;
    long long seconds;
  };
  // 86400 is kept and 86401 comes back as 86400, so the bound itself is allowed. The two huge
  // values are the largest signed and unsigned 64-bit numbers; the second would turn into -1 if it
  // were forced into a signed type. The last entry shows that a number sent as text meets the same
  // bound.
  const Case cases[] = {
      {"3599", 3599},
      {"86400", 86400},
      {"86401", 86400},
      {"9223372036854775807", 86400},
      {"18446744073709551615", 86400},
      {"\"999999999\"", 86400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expires_in);
    // Doubled braces are literal ones to fmt, and only the single pair takes the value. It goes in
    // without quotes, so the entry for a number sent as text brings its own.
    const TokenGrant grant =
        read_token_answer(200, fmt::format(R"({{"access_token":"at-1","expires_in":{}}})", c.expires_in));
    EXPECT_EQ(grant.expires_in.count(), c.seconds);
  }
}

}  // namespace
}  // namespace orvane
