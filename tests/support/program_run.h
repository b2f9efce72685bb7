#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::test_support {

struct ProgramResult {
  int exit_status = -1;    // -1 when it did not exit normally
  int signal = 0;          // the signal that ended it, if any
  bool timed_out = false;  // killed after the time limit
  std::string standard_error;
  std::string standard_output;
};

// Variables set for a started program beside those it inherits ("NAME=value";
// one of the same name that it would inherit gives way).
using Environment = std::vector<std::string>;

// Runs `executable` with `args` in `working_dir`, standard input closed (or
// reading the file `input`) and standard output and error collected,
// killing it after `limit`.
ProgramResult run_program(const std::filesystem::path& executable, const std::vector<std::string>& args,
                          const std::filesystem::path& working_dir,
                          std::chrono::milliseconds limit = std::chrono::seconds(60),
                          const Environment& environment = {}, const std::filesystem::path& input = {});

// A program started in the background, for a test that acts on it while it
// runs (Ctrl+C). Its output is collected by finish(), so a program that
// writes more than a pipe holds (64 KiB) waits for that call; a program
// still running when the object goes is killed.
class RunningProgram {
 public:
  RunningProgram(const std::filesystem::path& executable, const std::vector<std::string>& args,
                 const std::filesystem::path& working_dir, const Environment& environment = {},
                 const std::filesystem::path& input = {});
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  // SIGINT, what Ctrl+C sends in a console.
  void interrupt() const;
  // Freezes and thaws the program, to act at a point it would pass quickly.
  void stop() const;
  void resume() const;
  // Reads standard output until a whole line holds `wanted`, and returns
  // that line (without its line end); "" when the program closed its output
  // or `limit` passed first. What was read still counts in finish()'s result.
  std::string wait_for_output_line(std::string_view wanted, std::chrono::milliseconds limit = std::chrono::seconds(60));
  // Waits for the end, killing the program after `limit`.
  ProgramResult finish(std::chrono::milliseconds limit = std::chrono::seconds(60));

 private:
  int pid_ = -1;
  int error_fd_ = -1;
  int output_fd_ = -1;
  bool finished_ = false;
  std::string output_read_;
};

// Whether the programs under test are the Windows build's, run under Wine:
// ORVANE_TEST_WINE_PROGRAMS names the folder of its test programs (set by
// scripts/windows-test, with WINEPREFIX naming the prepared prefix). Then
// install_program installs orvane.exe from there, and starting any ".exe"
// goes through Wine, against the same servers on this host.
bool programs_run_under_wine();

// The folder on this host behind the share server \\orvane-e2e of the Wine
// prefix: a share made in it is reachable, while Wine, like Windows, cannot
// make a missing server or share. Only under Wine.
std::filesystem::path wine_share_server();

// A host path as the program under test writes it: under Wine the host's
// "/" is drive Z: and the separators are backslashes.
std::string shown_path(const std::filesystem::path& path);

// A copy of the orvane program built against the loopback test server,
// installed with `config_json` as its email_config.json, as a user would lay
// it out (executable and configuration side by side).
struct InstalledProgram {
  std::filesystem::path dir;
  std::filesystem::path executable;
};
InstalledProgram install_program(const std::filesystem::path& dir, const std::string& config_json);
// The same program built for imap.wrong.invalid:9 as nobody@wrong.invalid,
// which only the configuration's imap_server, imap_port and email can point
// at a test server.
InstalledProgram install_program_built_elsewhere(const std::filesystem::path& dir, const std::string& config_json);
// orvane-replay built like the loopback program (orvane-replay.exe under
// Wine), where it lies.
std::filesystem::path replay_program();
// The file name of that copy: orvane, or orvane.exe under Wine.
std::string installed_program_name();
// The same for any program: `source` copied into `dir` as `name`.
InstalledProgram install_program(const std::filesystem::path& dir, const std::string& config_json,
                                 const std::filesystem::path& source, const std::string& name);

// The messages of orvane.log (or of `file_name`) in `working_dir`, prefixes
// removed; continuation lines of a multi-line message stay separate entries.
std::vector<std::string> read_log_messages(const std::filesystem::path& working_dir,
                                           const std::string& file_name = "orvane.log");

}  // namespace orvane::test_support
