// The whole program against servers it must not trust or cannot speak TLS
// with: the connection fails with one line, nothing is sent, and the run
// ends with status 2.
#include <gtest/gtest.h>

#include <optional>

#include "e2e/fault_run.h"
#include "support/test_certificates.h"

namespace orvane {
namespace {

using namespace ::orvane::test_support;
using namespace std::chrono_literals;

// What listens on the port.
enum class Listener { scripted_tls, tls_1_1_only, plain_text, silent };

struct TlsFault {
  const char* name;
  Listener listener;
  CertificateFiles certificate;  // of the TLS servers
  std::string error;
  // Where the Windows program's chain engine refuses instead: the code that
  // ends its reason (the text before it is the system's, in its language).
  std::string windows_code = {};
};

// The connection stage with the failure line's reason replaced by "…" when
// it ends in `code`, so that a reason in the system's language compares.
Lines with_reason_elided(Lines lines, const std::string& prefix, const std::string& code) {
  for (std::string& line : lines) {
    const std::string ending = " (" + code + ")";
    if (line.rfind(prefix, 0) == 0 && line.size() >= prefix.size() + ending.size() &&
        line.compare(line.size() - ending.size(), ending.size(), ending) == 0) {
      line = prefix + "…" + ending;
    }
  }
  return lines;
}

TEST(TlsFault, RefusedServersGetNothing) {
  TrustTestCa trust;
  const TestCertificates& certificates = TestCertificates::get();
  const TlsFault cases[] = {
      {"self-signed", Listener::scripted_tls, certificates.self_signed(),
       "服务器证书验证失败 (localhost): self-signed certificate", "0x800B0109"},
      {"expired", Listener::scripted_tls, certificates.expired(),
       "服务器证书验证失败 (localhost): certificate has expired", "0x800B0101"},
      {"wrong name", Listener::scripted_tls, certificates.other_name(),
       "服务器证书验证失败 (localhost): hostname mismatch", "0x800B010F"},
      // The subject's common name never stands in for missing DNS names.
      {"common name only", Listener::scripted_tls, certificates.common_name_only(),
       "服务器证书验证失败 (localhost): hostname mismatch"},
      // Issued by a CA that the program does not trust. Its chain stops
      // short of any root, which Windows' SSL policy may pass (Wine's does):
      // the chain's own status refuses it.
      {"untrusted CA", Listener::scripted_tls, certificates.from_stranger_ca(),
       "服务器证书验证失败 (localhost): unable to get local issuer certificate", "0x800B010A"},
      {"TLS 1.1 only", Listener::tls_1_1_only, certificates.localhost(), "TLS 握手失败: tlsv1 alert protocol version"},
      {"plain text on the port", Listener::plain_text, {}, "TLS 握手失败: wrong version number"},
      {"no handshake", Listener::silent, {}, "连接服务器超时（5 秒）"},
  };
  for (const TlsFault& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<ScriptedImapServer> scripted;
    std::optional<PlainTextListener> plain;
    std::optional<SilentTcpListener> silent;
    int port = 0;
    switch (c.listener) {
      case Listener::scripted_tls:
        port = scripted.emplace(logged_in_script(), c.certificate).port();
        break;
      case Listener::tls_1_1_only:
        port =
            scripted.emplace(logged_in_script(), c.certificate, ScriptedImapServer::TlsVersions::tls_1_1_only).port();
        break;
      case Listener::plain_text:
        port = plain.emplace().port();
        break;
      case Listener::silent:
        port = silent.emplace().port();
        break;
    }
    const LoopbackRun run(fault_config());
    const RunOutcome outcome = run.run(port, 30s);
    expect_sound_end(outcome);
    EXPECT_EQ(outcome.program.exit_status, 2);
    const Lines shown = comparable(outcome.connection_stage(), run.work(), port);
    if (programs_run_under_wine() && !c.windows_code.empty()) {
      const std::string prefix = "连接邮箱失败: 服务器证书验证失败 (localhost): ";
      EXPECT_EQ(with_reason_elided(shown, prefix, c.windows_code),
                with_reason_elided(connect_failed("服务器证书验证失败 (localhost): … (" + c.windows_code + ")"), prefix,
                                   c.windows_code));
    } else {
      EXPECT_EQ(shown, connect_failed(c.error));
    }
    EXPECT_TRUE(outcome.files.empty());
    if (scripted) {
      EXPECT_TRUE(scripted->commands().empty());
    }
  }
}

}  // namespace
}  // namespace orvane
