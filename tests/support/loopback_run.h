#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "config/config_document.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace orvane::testing {

// What a run of the loopback program leaves behind.
struct RunOutcome {
  ProgramResult program;
  // Every message of orvane.log, prefixes removed.
  std::vector<std::string> log;
  // Every file under the working folder but orvane.log, relative with "/",
  // sorted: "filed/20240115_103045_invoice.pdf".
  std::vector<std::string> files;
  // Every file beside the program: it writes none there.
  std::vector<std::string> install_files;

  // The log from "正在连接邮箱..." on.
  std::vector<std::string> connection_stage() const;
};

// The orvane program built for the loopback server (it dials
// localhost:IMAP_PORT), installed with `config` beside it and started in a
// fresh working folder, as a scheduler would.
class LoopbackRun {
 public:
  explicit LoopbackRun(const ConfigDocument& config);

  const std::filesystem::path& work() const { return work_.path(); }

  // Runs it to the end.
  RunOutcome run(std::chrono::milliseconds limit = std::chrono::seconds(60)) const;
  // Starts it, for a test that acts while it runs; `finish` then collects.
  RunningProgram start() const;
  RunOutcome finish(RunningProgram& program, std::chrono::milliseconds limit = std::chrono::seconds(60)) const;

 private:
  RunOutcome outcome(ProgramResult result) const;

  TempDir install_{"orvane-install"};
  TempDir work_{"orvane-work"};
  InstalledProgram program_;
};

// Relative paths ("/"-separated) of the regular files under `root`, sorted.
std::vector<std::string> files_under(const std::filesystem::path& root);

// `bytes` in base64, in lines of 76 characters ending in CR LF.
std::string base64_lines(std::string_view bytes);

// A message from billing@supplier.example, subject "invoice 2024-01",
// received "Mon, 15 Jan 2024 10:30:45 +0800", with one base64 attachment.
std::string invoice_message(std::string_view file_name, std::string_view content);

// The whole reply to FETCH {number} (BODY.PEEK[]), tagged with `tag`: the
// last command received, or "{tag-1}" for the one before it (a FETCH sent
// ahead of the STORE that came after it).
std::string fetch_reply(int number, std::string_view message, std::string_view tag = "{tag}");

}  // namespace orvane::testing
