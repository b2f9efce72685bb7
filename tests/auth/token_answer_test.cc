#include "auth/token_answer.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(TokenAnswer, ReadsAGrant) {
  struct Case {
    const char* body;
    long long expires_in;
    std::optional<std::string> refresh_token;
  };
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
  struct Case {
    const char* name;
    int status;
    const char* body;
    const char* expected;
  };
  const Case cases[] = {
      {"not JSON", 200, "<html>proxy login</html>", "令牌端点的回答 (HTTP 200) 不是 JSON: <html>proxy login</html>"},
      {"no access_token", 200, R"({"expires_in":3600})", "令牌端点的回答中没有 access_token"},
      {"access_token a number", 200, R"({"access_token":5,"expires_in":3600})", "没有 access_token"},
      {"expires_in as words", 200, R"({"access_token":"at-x","expires_in":"an hour"})",
       "令牌端点回答的 expires_in 不是正整数秒数: \"an hour\""},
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
      EXPECT_EQ(text.find("at-x"), std::string::npos) << text;
    }
  }
}

}  // namespace
}  // namespace orvane
