// Peak memory of whole passes of the orvane program (built for the loopback
// server) against a scripted TLS IMAP server: honest messages of growing
// size, and servers that lie about the size of the message literal. Each run
// is measured with /usr/bin/time -v; the table shows the peak resident set
// above an empty pass, as a multiple of the largest message.
//
//   bench/memory      (builds, then runs this program)
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "config/config_document.h"
#include "support/loopback_run.h"
#include "support/program_run.h"
#include "support/scripted_imap_server.h"
#include "support/temp_dir.h"
#include "support/test_certificates.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using namespace ::orvane::test_support;

constexpr std::size_t kMiB = 1024 * 1024;
const std::string kSelected = "* 1 EXISTS\r\n{tag} OK [READ-WRITE] Select completed\r\n";

// An invoice from the configured sender with one attachment of `size`
// random bytes.
std::string invoice(std::size_t size) {
  std::mt19937 random(static_cast<unsigned>(size));
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return invoice_message("invoice.pdf", bytes);
}

// The start of an untagged FETCH response whose literal announces
// `declared` bytes, followed by `bytes`.
std::string announced(int number, std::string_view declared, std::string_view bytes) {
  return fmt::format("* {} FETCH (BODY[] {{{}}}\r\n{}", number, declared, bytes);
}

struct Case {
  std::string name;
  std::size_t largest_message;  // bytes the server really sends as one message
  ImapScript script;
};

ImapScript searched(std::string_view numbers) {
  return logged_in_script()
      .answer("SELECT inbox", kSelected)
      .answer("SEARCH UNSEEN", fmt::format("* SEARCH {}\r\n{{tag}} OK done\r\n", numbers));
}

ImapScript honest(std::size_t attachment_bytes, int count) {
  ImapScript script = searched(count == 1 ? "1" : "1 2 3 4 5");
  const std::string message = invoice(attachment_bytes);
  for (int number = 1; number <= count; ++number) {
    script.answer(fmt::format("FETCH {} (BODY.PEEK[])", number), fetch_reply(number, message));
  }
  return script;
}

// The first `sent` bytes of a message under a literal that declares
// `declared`, then the server closes the connection. (A server that stalls
// instead holds the program as long as its reply time limit, with the same
// memory.)
ImapScript lying(std::string_view declared, std::size_t sent) {
  const std::string message = invoice(sent).substr(0, sent);
  return searched("1").expect("FETCH 1 (BODY.PEEK[])").send(announced(1, declared, message)).close();
}

std::vector<Case> cases() {
  std::vector<Case> all;
  all.push_back({"empty inbox", 0, searched("")});
  for (const std::size_t mib : {1, 8, 32, 64}) {
    const std::size_t size = invoice(mib * kMiB).size();
    all.push_back({fmt::format("one message, {} MiB attachment", mib), size, honest(mib * kMiB, 1)});
  }
  all.push_back({"five messages, 8 MiB attachment each", invoice(8 * kMiB).size(), honest(8 * kMiB, 5)});
  all.push_back({"declares 900 MB, sends 8 MiB, closes", 8 * kMiB, lying("900000000", 8 * kMiB)});
  all.push_back({"declares 2 GB (over the reply limit)", 1 * kMiB, lying("2000000000", 1 * kMiB)});
  all.push_back({"declares 2^64-1", 1 * kMiB, lying("18446744073709551615", 1 * kMiB)});
  all.push_back({"declares 30 digits", 1 * kMiB, lying("999999999999999999999999999999", 1 * kMiB)});
  all.push_back({"declares -1", 1 * kMiB, lying("-1", 1 * kMiB)});
  all.push_back({"declares 100 bytes, sends 32 MiB", 32 * kMiB, lying("100", 32 * kMiB)});
  // Not literals, but the other way a reply can grow: responses the reply
  // keeps (FETCH data) and responses it drops.
  std::string flags;
  for (int i = 0; i < 1000000; ++i) flags += "* 1 FETCH (FLAGS ())\r\n";
  std::string unrelated;
  for (int i = 0; i < 1000000; ++i) unrelated += "* OK still here\r\n";
  all.push_back({"1,000,000 FETCH flag responses", flags.size(),
                 searched("1").answer("FETCH 1 (BODY.PEEK[])", flags + "{tag} OK done\r\n")});
  all.push_back({"1,000,000 unrelated untagged lines", unrelated.size(),
                 searched("1").answer("FETCH 1 (BODY.PEEK[])", unrelated + "{tag} OK done\r\n")});
  // One response of 256 MiB made of empty literals: five bytes each on the
  // wire, two strings each in memory.
  std::string empty_literals = "* 1 FETCH (BODY[] {0}\r\n";
  empty_literals.reserve(256 * kMiB + 64);
  while (empty_literals.size() < 256 * kMiB) empty_literals += "{0}\r\n";
  const std::size_t wire = empty_literals.size();
  all.push_back({"256 MiB of empty literals in one response", wire,
                 searched("1").answer("FETCH 1 (BODY.PEEK[])", std::move(empty_literals) + ")\r\n{tag} OK done\r\n")});
  return all;
}

struct Measured {
  double peak_mib = 0;
  int exit_status = -1;
  std::size_t files_saved = 0;
  std::string last_failure;
};

Measured run_pass(const Case& c) {
  ScriptedImapServer server(c.script);
  TempDir install("orvane-bench-install");
  TempDir work("orvane-bench-work");
  const ConfigDocument config{
      {"mail_password", "secret"},
      {"email_filters", {{{"sender", "billing@supplier.example"}, {"keywords", {"invoice"}}, {"directory", "filed"}}}}};
  const InstalledProgram program = install_program(install.path(), config.dump());
  const ProgramResult result = run_program("/usr/bin/time", {"-v", program.executable.string()}, work.path(),
                                           std::chrono::minutes(2), loopback_environment(server.port()));

  Measured measured;
  measured.exit_status = result.exit_status;
  std::smatch match;
  if (std::regex_search(result.standard_error, match, std::regex(R"(Maximum resident set size \(kbytes\): (\d+))"))) {
    measured.peak_mib = std::stod(match[1]) / 1024;
  }
  if (fs::exists(work / "filed")) {
    measured.files_saved = static_cast<std::size_t>(std::distance(fs::directory_iterator(work / "filed"), {}));
  }
  for (const std::string& line : read_log_messages(work.path())) {
    if (line.find("出错") != std::string::npos || line.find("失败") != std::string::npos) measured.last_failure = line;
  }
  return measured;
}

}  // namespace
}  // namespace orvane

// With an argument, only the cases whose name holds it (and the empty pass).
int main(int argc, char** argv) {
  using namespace orvane;
  const std::string only = argc > 1 ? argv[1] : "";
  TrustTestCa trust;
  std::printf("%-40s %10s %10s %10s %8s %5s %5s  %s\n", "case", "message", "peak RSS", "above empty", "ratio", "exit",
              "files", "last failure in the log");
  double baseline = 0;
  for (const Case& c : cases()) {
    if (c.largest_message != 0 && c.name.find(only) == std::string::npos) continue;
    const Measured m = run_pass(c);
    if (c.largest_message == 0) baseline = m.peak_mib;
    const double above = m.peak_mib - baseline;
    const double message_mib = static_cast<double>(c.largest_message) / kMiB;
    std::printf("%-40s %8.1f M %8.1f M %8.1f M %8s %5d %5zu  %s\n", c.name.c_str(), message_mib, m.peak_mib, above,
                c.largest_message == 0 ? "" : fmt::format("{:.2f}", above / message_mib).c_str(), m.exit_status,
                m.files_saved, m.last_failure.substr(0, 160).c_str());
    std::fflush(stdout);
  }
}
