// The whole orvane pass against a private Dovecot on loopback, beside a
// raw-fetch baseline on the same server: our own connection code doing the
// same SELECT, SEARCH UNSEEN and FETCH of every message, one at a time, the
// bytes thrown away. The difference is what parsing, deciding and saving cost
// on top of moving the bytes. Every message matches one rule. Each pass runs
// with mark_as_read off and on (every file flushed to the disk before its
// message is marked; the inbox is made unseen again afterwards). Rounds
// alternate the runs.
//
// The latency table sends the first COUNT messages of a folder through a
// relay that holds every chunk 25 ms each way (bench/latency_relay.h), and
// once through the same relay without delay: the difference, per message and
// per 50 ms, is the round trips a message costs.
//
//   orvane_pass_bench ROUNDS MAIL_DIR...             (folders of .eml files, bench/make_corpus.py)
//   orvane_pass_bench --latency ROUNDS COUNT MAIL_DIR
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

#include "constants/build_constants.h"
#include "config/config_document.h"
#include "log/run_log.h"
#include "mailbox/connect.h"
#include "mailbox/mailbox_connection.h"
#include "latency_relay.h"
#include "support/dovecot_server.h"
#include "support/loopback_run.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/test_certificates.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using namespace ::orvane::test_support;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// SELECT, SEARCH UNSEEN, the UIDs, UID FETCH of each on `port` (Dovecot's
// own, or a relay's): what a pass asks the server; returns the message bytes
// moved.
std::size_t raw_fetch(const DovecotServer& dovecot, int port) {
  const ConfigDocument config{{"mail_password", dovecot.password()}};
  const MailboxEndpoint endpoint{.host = "localhost", .port = port};
  const std::unique_ptr<MailboxConnection> connection = connect_to_email(config, endpoint, dovecot.user());
  if (!connection) throw std::runtime_error("raw fetch: no connection");
  connection->select("inbox");
  const SearchResult found = connection->search("UNSEEN");
  std::size_t bytes = 0;
  std::istringstream words(found.data.value_or(std::vector<std::string>{""}).front());
  std::vector<std::string> numbers;
  for (std::string number; words >> number;) numbers.push_back(number);
  if (numbers.empty()) {
    connection->logout();
    return bytes;
  }
  for (const std::optional<std::uint32_t>& uid : connection->message_uids(numbers).uids) {
    if (!uid) continue;
    FetchResult fetched = connection->fetch_message(*uid);
    if (fetched.message) bytes += fetched.message->size();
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

// One run of the program, dialling localhost:`port` (Dovecot's own, or a
// relay's). With `mark_as_read` the inbox is made unseen again afterwards,
// untimed.
Pass orvane_pass(DovecotServer& dovecot, int port, bool mark_as_read) {
  TempDir install("orvane-bench-install");
  TempDir work("orvane-bench-work");
  const ConfigDocument config{
      {"mail_password", dovecot.password()},
      {"email_filters", {{{"sender", "@"}, {"keywords", {"第"}}, {"directory", (work / "filed").string()}}}},
      {"mark_as_read", mark_as_read}};
  const InstalledProgram program = install_program(install.path(), config.dump());
  const Clock::time_point start = Clock::now();
  const ProgramResult result = run_program("/usr/bin/time", {"-v", program.executable.string()}, work.path(),
                                           std::chrono::minutes(30), loopback_environment(port));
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
  if (mark_as_read) dovecot.reset_flags();
  return pass;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::vector<fs::path> messages_in(const fs::path& mail) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(mail)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

// The office and big corpora: raw fetch, then the pass in both modes.
void throughput_table(int rounds, const std::vector<fs::path>& mails) {
  std::printf(
      "| corpus | raw fetch s | raw MB/s | mark_as_read | orvane pass s | orvane MB/s | pass ÷ raw throughput | files "
      "| largest message MB | peak MB | limit 2×largest+32 MB |\n"
      "|---|---:|---:|---|---:|---:|---:|---:|---:|---:|---:|\n");
  for (const fs::path& mail : mails) {
    DovecotServer dovecot(DovecotServer::Options{.user = std::string(EMAIL)});
    std::size_t largest = 0;
    for (const fs::path& file : messages_in(mail)) {
      const std::string bytes = read_file(file);
      largest = std::max(largest, bytes.size());
      dovecot.seed(bytes);
    }
    std::vector<double> raw_seconds;
    std::vector<double> pass_seconds[2];
    std::size_t moved = 0;
    Pass last[2];
    double peak[2] = {0, 0};
    for (int round = 0; round < rounds; ++round) {
      const Clock::time_point start = Clock::now();
      moved = raw_fetch(dovecot, dovecot.port());
      raw_seconds.push_back(seconds_since(start));
      for (const int mark : {round % 2, 1 - round % 2}) {
        last[mark] = orvane_pass(dovecot, dovecot.port(), mark == 1);
        pass_seconds[mark].push_back(last[mark].seconds);
        peak[mark] = std::max(peak[mark], last[mark].peak_mb);
        std::fprintf(stderr,
                     "# %s round %d: raw %.2f s, pass (mark_as_read %s) %.2f s (exit %d, %zu files), peak %.0f MB\n",
                     mail.parent_path().filename().c_str(), round + 1, raw_seconds.back(), mark ? "on" : "off",
                     last[mark].seconds, last[mark].exit_status, last[mark].files, last[mark].peak_mb);
      }
    }
    const double raw = median(raw_seconds), mb = static_cast<double>(moved) / 1e6;
    for (const int mark : {0, 1}) {
      const double pass = median(pass_seconds[mark]);
      std::printf("| %s | %.2f | %.0f | %s | %.2f | %.0f | %.2f | %zu | %.1f | %.0f | %.0f |\n",
                  mail.parent_path().filename().c_str(), raw, mb / raw, mark ? "on" : "off", pass, mb / pass,
                  raw / pass, last[mark].files, static_cast<double>(largest) / 1e6, peak[mark],
                  2 * static_cast<double>(largest) / 1e6 + 32);
    }
    std::fflush(stdout);
  }
}

// The first `count` messages of `mail` through the relay, without and with
// 25 ms each way: raw fetch, and the pass in both modes.
void latency_table(int rounds, std::size_t count, const fs::path& mail) {
  using std::chrono::milliseconds;
  constexpr milliseconds kOneWay{25};
  DovecotServer dovecot(DovecotServer::Options{.user = std::string(EMAIL)});
  std::vector<fs::path> files = messages_in(mail);
  files.resize(std::min(files.size(), count));
  for (const fs::path& file : files) dovecot.seed(read_file(file));
  const char* const kRuns[] = {"raw fetch", "orvane, mark_as_read off", "orvane, mark_as_read on"};
  // seconds[run][delay]: delay 0 without, 1 with the 25 ms.
  std::vector<double> seconds[3][2];
  for (int round = 0; round < rounds; ++round) {
    for (const int delay : {round % 2, 1 - round % 2}) {
      const bench::LatencyRelay relay(dovecot.port(), delay ? kOneWay : milliseconds{0});
      for (int run = 0; run < 3; ++run) {
        double taken = 0;
        if (run == 0) {
          const Clock::time_point start = Clock::now();
          raw_fetch(dovecot, relay.port());
          taken = seconds_since(start);
        } else {
          const Pass pass = orvane_pass(dovecot, relay.port(), run == 2);
          if (pass.exit_status != 0 || pass.files != files.size()) {
            std::fprintf(stderr, "# %s: exit %d, %zu files\n", kRuns[run], pass.exit_status, pass.files);
          }
          taken = pass.seconds;
        }
        seconds[run][delay].push_back(taken);
        std::fprintf(stderr, "# round %d, %d ms each way, %s: %.2f s\n", round + 1, delay ? 25 : 0, kRuns[run], taken);
      }
    }
  }
  std::printf(
      "| messages | run | s, no delay | s, 50 ms round trip | round trips per message |\n"
      "|---:|---|---:|---:|---:|\n");
  for (int run = 0; run < 3; ++run) {
    const double fast = median(seconds[run][0]), slow = median(seconds[run][1]);
    const double round_trip = 2 * std::chrono::duration<double>(kOneWay).count();
    std::printf("| %zu | %s | %.2f | %.2f | %.2f |\n", files.size(), kRuns[run], fast, slow,
                (slow - fast) / static_cast<double>(files.size()) / round_trip);
  }
  std::fflush(stdout);
}

}  // namespace
}  // namespace orvane

int main(int argc, char** argv) {
  using namespace orvane;
  const bool latency = argc > 1 && std::string(argv[1]) == "--latency";
  if (argc < 3 || (latency && argc != 5)) {
    std::fputs(
        "usage: orvane_pass_bench ROUNDS MAIL_DIR...\n"
        "       orvane_pass_bench --latency ROUNDS COUNT MAIL_DIR\n",
        stderr);
    return 2;
  }
  // The baseline's own connection lines are not part of the table.
  set_log_file(std::nullopt);
  TrustTestCa trust;
  if (latency) {
    latency_table(std::stoi(argv[2]), std::stoul(argv[3]), argv[4]);
    return 0;
  }
  throughput_table(std::stoi(argv[1]), std::vector<fs::path>(argv + 2, argv + argc));
}
