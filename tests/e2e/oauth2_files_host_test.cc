// The OAuth2 token files under the permissions the Windows guide sets: the
// program folder readable only (here a read-only mount, which root cannot
// write either), the working folder writable. The one-time consent and the
// passes after it keep everything in the working folder.
// Host-only: the test makes the program folder read-only by a mount.
#include <algorithm>
#include <optional>

#include <gtest/gtest.h>

#include "auth/token_files.h"
#include "constants/build_constants.h"
#include "config/config_document.h"
#include "support/dovecot_server.h"
#include "support/loopback_run.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/test_certificates.h"
#include "support/tmpfs_mount.h"
#include "support/token_server.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using namespace ::orvane::test_support;

TEST(OAuth2Files, ARefreshTokenPassNeedsNoWriteInTheProgramFolder) {
  if (!dovecot_can_run()) GTEST_SKIP() << kDovecotNeedsRoot;
  TrustTestCa trust;
  TokenServer tokens;
  DovecotServer dovecot({.user = std::string(EMAIL), .oauth2_introspection_url = tokens.url("/introspect")});
  dovecot.seed("From: someone@example.test\r\nSubject: hello\r\n\r\nnothing to file\r\n");
  TempDir install("orvane-install");
  TempDir work("orvane-work");
  const ConfigDocument config{{"oauth2",
                               {{"provider", "custom"},
                                {"flow", "refresh_token"},
                                {"client_id", "orvane-test-app"},
                                {"token_url", tokens.url("/token")},
                                {"device_code_url", tokens.url("/devicecode")}}},
                              {"email_filters", {{{"sender", "supplier.example"}, {"keywords", {"invoice"}}}}}};
  const InstalledProgram program = install_program(install.path(), config.dump());
  const ReadOnlyFolder read_only(install.path());
  if (!read_only.mounted()) GTEST_SKIP() << read_only.error();

  const ProgramResult consent =
      run_program(replay_program(), {"--config", shown_path(install / "email_config.json"), "--authorize"}, work.path(),
                  std::chrono::seconds(60));
  ASSERT_EQ(consent.exit_status, 0) << consent.standard_error << consent.standard_output;
  EXPECT_NE(consent.standard_output.find(shown_path(work / std::string(kRefreshTokenFile))), std::string::npos)
      << consent.standard_output;
  const std::size_t consent_requests = tokens.token_requests().size();

  // Two passes: the first renews the refresh token (rotated, so it must be
  // written) and caches the access token, the second uses the cache.
  for (const bool first : {true, false}) {
    SCOPED_TRACE(first ? "first pass" : "second pass");
    const ProgramResult pass = run_program(program.executable, {}, work.path(), std::chrono::seconds(60),
                                           loopback_environment(dovecot.port()));
    EXPECT_EQ(pass.exit_status, 0) << pass.standard_error;
    const std::vector<std::string> log = read_log_messages(work.path());
    EXPECT_NE(std::find(log.begin(), log.end(), "邮箱登录成功！"), log.end()) << pass.standard_error;
    EXPECT_EQ(std::find(log.begin(), log.end(), "已保存提供方更新的刷新令牌") != log.end(), first);
    fs::remove(work / "orvane.log");
  }
  EXPECT_TRUE(fs::exists(work / std::string(kTokenCacheFile)));
  EXPECT_EQ(tokens.token_requests().size(), consent_requests + 1);
}

}  // namespace
}  // namespace orvane
