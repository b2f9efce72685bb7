/*
 * Installs the loopback program with a configuration in one temporary folder, runs it in another
 * and gathers what it leaves. A run goes through run(), or through start() and finish() when the
 * test acts in between; both end in outcome(), which reads the log and lists both folders. The
 * working folder belongs to the LoopbackRun, so a second run on the same object finds the files of
 * the first.
 */
#include "support/loopback_run.h"

#include <fmt/format.h>

#include <algorithm>

namespace orvane::test_support {

namespace fs = std::filesystem;

std::vector<std::string> RunOutcome::connection_stage() const {
  // Without that line the search ends at log.end() and the stage is empty.
  const auto start = std::find(log.begin(), log.end(), "正在连接邮箱...");
  return std::vector<std::string>(start, log.end());
}

// install_ is declared before program_, so its folder exists by the time the program is copied
// into it.
LoopbackRun::LoopbackRun(const ConfigDocument& config) : program_(install_program(install_.path(), config.dump())) {}

RunOutcome LoopbackRun::run(int port, std::chrono::milliseconds limit) const {
  return outcome(run_program(program_.executable, {}, work_.path(), limit, loopback_environment(port)));
}

RunningProgram LoopbackRun::start(int port) const {
  return RunningProgram(program_.executable, {}, work_.path(), loopback_environment(port));
}

RunOutcome LoopbackRun::finish(RunningProgram& program, std::chrono::milliseconds limit) const {
  return outcome(program.finish(limit));
}

RunOutcome LoopbackRun::outcome(ProgramResult result) const {
  RunOutcome outcome;
  outcome.program = std::move(result);
  if (fs::exists(work_ / "orvane.log")) outcome.log = read_log_messages(work_.path());
  outcome.files = files_under(work_.path());
  // What every run leaves for monitoring and its next start; the tests of
  // those files read them themselves.
  for (const char* own : {"orvane.log", "orvane-status.json", "orvane-login-backoff.json"}) {
    outcome.files.erase(std::remove(outcome.files.begin(), outcome.files.end(), own), outcome.files.end());
  }
  // The list includes the executable and the email_config.json that install_program put there.
  outcome.install_files = files_under(install_.path());
  return outcome;
}

Environment loopback_environment(int port) { return {fmt::format("{}={}", ORVANE_TEST_PORT_VARIABLE, port)}; }

std::vector<std::string> files_under(const fs::path& root) {
  std::vector<std::string> files;
  std::error_code ec;
  // A root that cannot be opened sets the error code, which ends the loop before its first pass
  // and gives an empty list.
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_regular_file()) files.push_back(fs::relative(it->path(), root).generic_string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string base64_lines(std::string_view bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve(bytes.size() / 3 * 4 + bytes.size() / 38 + 8);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t v = 0;
    // Missing bytes of the last group count as zero and their digits become "=": the single byte
    // "M" (77) gives v = 0x4D0000, digits 19 and 16, hence "TQ==".
    for (std::size_t k = 0; k < 3; ++k) v = (v << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0);
    for (std::size_t k = 0; k < 4; ++k) out += k <= n ? kDigits[(v >> (18 - 6 * k)) & 63] : '=';
    // Nineteen groups of four digits make a line of 76; a shorter last line gets no line end.
    if ((i / 3 + 1) % 19 == 0) out += "\r\n";
  }
  return out;
}

std::string invoice_message(std::string_view file_name, std::string_view content) {
  return fmt::format(
      "Received: from mx.supplier.example by mail.example; Mon, 15 Jan 2024 10:30:45 +0800\r\n"
      "From: Billing <billing@supplier.example>\r\nSubject: invoice 2024-01\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
      "--b1\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nThe invoice is attached.\r\n"
      "--b1\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment; filename=\"{}\"\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\n{}\r\n--b1--\r\n",
      file_name, base64_lines(content));
}

}  // namespace orvane::test_support
