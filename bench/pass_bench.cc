// The whole orvane pass against a private Dovecot on loopback, beside a
// raw-fetch baseline on the same server: our own connection code doing the
// same SELECT, SEARCH UNSEEN and FETCH of every message, the bytes thrown
// away. The difference is what parsing, deciding and saving cost on top of
// moving the bytes. Every message matches one rule; mark_as_read stays off so
// that each round finds the same unseen inbox. Rounds alternate the two.
//
//   orvane_pass_bench ROUNDS MAIL_DIR...   (folders of .eml files, bench/make_corpus.py)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "config/build_constants.h"
#include "config/config_document.h"
#include "log/run_log.h"
#include "mailbox/connect.h"
#include "mailbox/mailbox_connection.h"
#include "support/dovecot_server.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/test_certificates.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using namespace ::orvane::testing;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// SELECT, SEARCH UNSEEN, FETCH of each; returns the message bytes moved.
std::size_t raw_fetch(const DovecotServer& dovecot) {
  const ConfigDocument config{{"mail_password", dovecot.password()}};
  const MailboxEndpoint endpoint{.host = "localhost", .port = dovecot.port()};
  const std::unique_ptr<MailboxConnection> connection = connect_to_email(config, endpoint, dovecot.user());
  if (!connection) throw std::runtime_error("raw fetch: no connection");
  connection->select("inbox");
  const SearchResult found = connection->search("UNSEEN");
  std::size_t bytes = 0;
  std::istringstream numbers(found.data.value_or(std::vector<std::string>{""}).front());
  for (std::string number; numbers >> number;) {
    FetchResult fetched = connection->fetch(number, kWholeMessagePeek);
    if (const FetchElement* message = fetched.first_message()) bytes += message->literal->size();
  }
  connection->logout();
  return bytes;
}

struct Pass {
  double seconds = 0;
  double peak_mb = 0;
  std::size_t files = 0;
  int exit_status = -1;
};

Pass orvane_pass(const DovecotServer& dovecot) {
  TempDir install("orvane-bench-install");
  TempDir work("orvane-bench-work");
  const ConfigDocument config{
      {"mail_password", dovecot.password()},
      {"email_filters", {{{"sender", "@"}, {"keywords", {"第"}}, {"directory", (work / "filed").string()}}}}};
  const InstalledProgram program = install_program(install.path(), config.dump());
  const Clock::time_point start = Clock::now();
  const ProgramResult result =
      run_program("/usr/bin/time", {"-v", program.executable.string()}, work.path(), std::chrono::minutes(30));
  Pass pass;
  pass.seconds = seconds_since(start);
  pass.exit_status = result.exit_status;
  std::smatch match;
  if (std::regex_search(result.standard_error, match, std::regex(R"(Maximum resident set size \(kbytes\): (\d+))"))) {
    pass.peak_mb = std::stod(match[1]) * 1024 / 1e6;
  }
  if (fs::exists(work / "filed")) {
    pass.files = static_cast<std::size_t>(std::distance(fs::directory_iterator(work / "filed"), {}));
  }
  return pass;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace
}  // namespace orvane

int main(int argc, char** argv) {
  using namespace orvane;
  if (argc < 3) {
    std::fputs("usage: orvane_pass_bench ROUNDS MAIL_DIR...\n", stderr);
    return 2;
  }
  const int rounds = std::stoi(argv[1]);
  // The baseline's own connection lines are not part of the table.
  set_log_file(std::nullopt);
  TrustTestCa trust;
  std::printf("| corpus | raw fetch s | raw MB/s | orvane pass s | orvane MB/s | pass ÷ raw throughput | files | "
              "largest message MB | peak MB | limit 2×largest+32 MB |\n|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  for (int i = 2; i < argc; ++i) {
    const fs::path mail = argv[i];
    DovecotServer dovecot(DovecotServer::Options{.port = IMAP_PORT, .user = std::string(EMAIL)});
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(mail)) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::size_t largest = 0;
    for (const fs::path& file : files) {
      const std::string bytes = read_file(file);
      largest = std::max(largest, bytes.size());
      dovecot.seed(bytes);
    }
    std::vector<double> raw_seconds, pass_seconds;
    std::size_t moved = 0;
    Pass last;
    double peak = 0;
    for (int round = 0; round < rounds; ++round) {
      const Clock::time_point start = Clock::now();
      moved = raw_fetch(dovecot);
      raw_seconds.push_back(seconds_since(start));
      last = orvane_pass(dovecot);
      pass_seconds.push_back(last.seconds);
      peak = std::max(peak, last.peak_mb);
      std::fprintf(stderr, "# %s round %d: raw %.2f s, pass %.2f s (exit %d, %zu files), peak %.0f MB\n",
                   mail.parent_path().filename().c_str(), round + 1, raw_seconds.back(), last.seconds,
                   last.exit_status, last.files, last.peak_mb);
    }
    const double raw = median(raw_seconds), pass = median(pass_seconds), mb = static_cast<double>(moved) / 1e6;
    std::printf("| %s | %.2f | %.0f | %.2f | %.0f | %.2f | %zu | %.1f | %.0f | %.0f |\n",
                mail.parent_path().filename().c_str(), raw, mb / raw, pass, mb / pass, raw / pass, last.files,
                static_cast<double>(largest) / 1e6, peak, 2 * static_cast<double>(largest) / 1e6 + 32);
    std::fflush(stdout);
  }
}
