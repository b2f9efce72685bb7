#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "config/config_document.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace orvane::test_support {

// What a run of the loopback program leaves behind.
struct RunOutcome {
  ProgramResult program;
  // Every message of orvane.log, prefixes removed.
  std::vector<std::string> log;
  // Every file under the working folder but orvane.log and the run's own
  // records (the status file, the login pause), relative with "/",
  // sorted: "filed/20240115_103045_invoice.pdf".
  std::vector<std::string> files;
  // Every file beside the program: it writes none there.
  std::vector<std::string> install_files;

  // The log from "正在连接邮箱..." on.
  std::vector<std::string> connection_stage() const;
};

// The orvane program built for the loopback server, installed with `config`
// beside it and started in a fresh working folder, as a scheduler would. It
// dials localhost:`port`, the port of the test's own server.
class LoopbackRun {
 public:
  explicit LoopbackRun(const ConfigDocument& config);

  const std::filesystem::path& work() const { return work_.path(); }

  // Runs it to the end.
  RunOutcome run(int port, std::chrono::milliseconds limit = std::chrono::seconds(60)) const;
  // Starts it, for a test that acts while it runs; `finish` then collects.
  RunningProgram start(int port) const;
  RunOutcome finish(RunningProgram& program, std::chrono::milliseconds limit = std::chrono::seconds(60)) const;

 private:
  RunOutcome outcome(ProgramResult result) const;

  TempDir install_{"orvane-install"};
  TempDir work_{"orvane-work"};
  InstalledProgram program_;
};

// What the loopback programs need in their environment to dial
// localhost:`port` (they are built to read it; the shipped program is not).
Environment loopback_environment(int port);

// Relative paths ("/"-separated) of the regular files under `root`, sorted.
std::vector<std::string> files_under(const std::filesystem::path& root);

// `bytes` in base64, in lines of 76 characters ending in CR LF.
std::string base64_lines(std::string_view bytes);

// The file that the test invoices carry: a PDF header and bytes of nearly
// every value, NUL and high bytes among them, 1,024 in all ("1.00 KB").
inline const std::string kPdf = [] {
  std::string bytes = "%PDF-1.4\n";
  for (int i = 0; i < 1015; ++i) bytes += static_cast<char>(i % 251);
  return bytes;
}();
// Another file of the same name as kPdf, with other bytes, 3,009 in all
// ("2.94 KB").
inline const std::string kOtherPdf = "%PDF-1.4\n" + std::string(3000, 'y');

// A message from billing@supplier.example, subject "invoice 2024-01",
// received "Mon, 15 Jan 2024 10:30:45 +0800", with one base64 attachment.
std::string invoice_message(std::string_view file_name, std::string_view content);

}  // namespace orvane::test_support
