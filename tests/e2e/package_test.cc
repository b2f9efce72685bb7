// The Windows zip as an office gets it: unpacked, with only
// email_config.json written by hand, it files the mail of a mailbox that
// its executable was never built for. Runs when ORVANE_TEST_PACKAGE names
// the unpacked folder, under Wine (WINEPREFIX a prefix of its own,
// ORVANE_TEST_WINE_PROGRAMS set so that the test CA is trusted there):
//
//   export ORVANE_TEST_PACKAGE=/tmp/zip/orvane-0.0.2-windows-x64 ORVANE_TEST_WINE_PROGRAMS=/tmp/zip
//   WINEPREFIX=/tmp/fresh-prefix build/tests/orvane_tests --gtest_filter='PackageTest.*'
#include <cstdlib>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/dovecot_server.h"
#include "support/loopback_run.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/test_certificates.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using namespace ::orvane::test_support;

TEST(PackageTest, FilesTheMailOfAnyMailboxWithOnlyAHandWrittenConfiguration) {
  const char* package = std::getenv("ORVANE_TEST_PACKAGE");
  if (package == nullptr || !programs_run_under_wine()) GTEST_SKIP() << "ORVANE_TEST_PACKAGE names no unpacked zip";
  if (!dovecot_can_run()) GTEST_SKIP() << kDovecotNeedsRoot;
  const TrustTestCa trust;
  DovecotServer dovecot(DovecotServer::Options{.user = "invoices@office.test"});
  dovecot.seed(invoice_message("invoice.pdf", kPdf));

  const ConfigDocument config{
      {"imap_server", "localhost"},
      {"imap_port", dovecot.port()},
      {"email", dovecot.user()},
      {"mail_password", dovecot.password()},
      {"email_filters", {{{"sender", "billing@supplier.example"}, {"keywords", {"invoice"}}, {"directory", "filed"}}}},
      {"mark_as_read", true}};
  write_file(fs::path(package) / "email_config.json", config.dump(2));
  const TempDir work("orvane-work");

  const ProgramResult checked =
      run_program(fs::path(package) / "orvane-replay.exe", {"--check-connection"}, work.path());
  EXPECT_EQ(checked.exit_status, 0) << checked.standard_output << checked.standard_error;
  EXPECT_NE(checked.standard_output.find("收件箱中有 1 封未读邮件"), std::string::npos) << checked.standard_output;

  const ProgramResult result = run_program(fs::path(package) / "orvane.exe", {}, work.path());
  EXPECT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_EQ(read_file(work.path() / "filed" / "20240115_103045_invoice.pdf"), kPdf);
  EXPECT_TRUE(dovecot.inbox().at(0).seen());
}

}  // namespace
}  // namespace orvane
