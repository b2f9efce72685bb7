/*
 * Starts programs as child processes, collects what they write, and lays out the installed copies
 * that tests run. The constructor forks and keeps the read ends of two pipes; wait_for_output_line
 * may move part of standard output into output_read_, which finish takes over before it drains
 * both pipes and reaps the child. finish may run only once per object, since it closes the
 * descriptors and gives up the process id. ORVANE_TEST_WINE_PROGRAMS decides, for the whole file,
 * between host and Wine programs.
 */
#include "support/program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "support/loopback_port.h"
#include "support/temp_dir.h"

namespace orvane::test_support {

namespace fs = std::filesystem;

namespace {

// The environment of this process with `changes` in place, built before the
// fork: the child only switches to it. A program given no server's port
// still gets a port of its own: one pass per mailbox is enforced by server,
// port and account, and tests running side by side must not share a mailbox
// that way.
std::vector<std::string> child_environment(const Environment& changes) {
  std::vector<std::string> entries(changes.begin(), changes.end());
  const std::string port_variable = std::string(ORVANE_TEST_PORT_VARIABLE) + "=";
  // A length of 1 means that the macro names no variable, so no port is added.
  if (port_variable.size() > 1 && std::none_of(changes.begin(), changes.end(), [&](const std::string& change) {
        return change.rfind(port_variable, 0) == 0;
      })) {
    entries.push_back(port_variable + std::to_string(free_tcp_port()));
  }
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    // The comparison takes in the "=", so a change "PORT=9" drops an inherited "PORT=80" but keeps
    // "PORTAL=1". A change without "=" replaces nothing.
    const auto same_name = [&](const std::string& change) {
      const std::size_t equals = change.find('=');
      return text.size() > equals && text.compare(0, equals + 1, change, 0, equals + 1) == 0;
    };
    if (std::none_of(changes.begin(), changes.end(), same_name)) entries.emplace_back(text);
  }
  return entries;
}

std::optional<fs::path> wine_programs() {
  const char* dir = std::getenv("ORVANE_TEST_WINE_PROGRAMS");
  // An empty variable counts as unset, so callers may dereference the result once
  // programs_run_under_wine() is true.
  if (!dir || !*dir) return std::nullopt;
  return fs::path(dir);
}

}  // namespace

bool programs_run_under_wine() { return wine_programs().has_value(); }

// Under Wine "/tmp/a" becomes "Z:\tmp\a"; otherwise the path is returned unchanged.
std::string shown_path(const fs::path& path) {
  std::string text = path.string();
  if (!programs_run_under_wine()) return text;
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  return "Z:" + text;
}

fs::path wine_share_server() {
  const char* dir = std::getenv("ORVANE_TEST_WINE_SHARE_SERVER");
  if (!dir || !*dir) throw std::logic_error("ORVANE_TEST_WINE_SHARE_SERVER is not set");
  return dir;
}

RunningProgram::RunningProgram(const fs::path& executable, const std::vector<std::string>& args,
                               const fs::path& working_dir, const Environment& environment, const fs::path& input) {
  // envp points into these strings, so they must stay unchanged until the child has called exec.
  std::vector<std::string> environment_text = child_environment(environment);
  std::vector<char*> envp;
  for (auto& entry : environment_text) envp.push_back(entry.data());
  envp.push_back(nullptr);
  int err_pipe[2];
  int out_pipe[2];
  // O_CLOEXEC keeps the pipe descriptors themselves out of the started program. The copies that
  // dup2 makes as 0, 1 and 2 do not carry the flag and survive exec.
  if (pipe2(err_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // A process group of its own lets finish kill the program together with the processes it
    // started, without touching the test.
    setpgid(0, 0);
    const int null_fd = open(input.empty() ? "/dev/null" : input.c_str(), O_RDONLY);
    dup2(null_fd, 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    // Only _exit is used in the child, so the test's exit handlers and buffered output do not run
    // twice. 126 reports a failed chdir, 127 a failed exec.
    if (chdir(working_dir.c_str()) != 0) _exit(126);
    environ = envp.data();
    std::vector<std::string> argv_text{executable.string()};
    // execvp looks for "wine" in the PATH of the environment just set.
    if (executable.extension() == ".exe") argv_text.insert(argv_text.begin(), "wine");
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  // The parent must drop its write ends: while it held them, reading would never reach the end of
  // the output.
  close(err_pipe[1]);
  close(out_pipe[1]);
  error_fd_ = err_pipe[0];
  output_fd_ = out_pipe[0];
}

RunningProgram::~RunningProgram() {
  // With a zero limit finish goes to the kill on its first pass, then reaps the child.
  if (!finished_) finish(std::chrono::milliseconds(0));
}

void RunningProgram::interrupt() const { kill(pid_, SIGINT); }
void RunningProgram::stop() const { kill(pid_, SIGSTOP); }
void RunningProgram::resume() const { kill(pid_, SIGCONT); }

std::string RunningProgram::wait_for_output_line(std::string_view wanted, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Each call searches from the start of everything read so far, so a line returned once is found
  // again by a later call with the same text. Lines already read are checked before the deadline,
  // even with a zero limit.
  std::size_t searched = 0;
  for (;;) {
    // searched stops at the start of an incomplete line, which is looked at again once its line
    // end has arrived.
    for (std::size_t end; (end = output_read_.find('\n', searched)) != std::string::npos; searched = end + 1) {
      std::string line = output_read_.substr(searched, end - searched);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.find(wanted) != std::string::npos) return line;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || output_fd_ < 0) return {};
    pollfd entry{output_fd_, POLLIN, 0};
    const int ready = poll(&entry, 1, static_cast<int>(std::min<long>(left.count(), 100)));
    if (ready <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(output_fd_, buffer, sizeof buffer);
    if (n <= 0) return {};
    output_read_.append(buffer, static_cast<std::size_t>(n));
  }
}

ProgramResult RunningProgram::finish(std::chrono::milliseconds limit) {
  finished_ = true;
  ProgramResult result;
  // Output that wait_for_output_line has read comes first, and the rest is appended to it.
  result.standard_output = std::move(output_read_);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  char buffer[4096];
  // Both streams are read until the program closes them: it is ending.
  pollfd fds[2] = {{error_fd_, POLLIN, 0}, {output_fd_, POLLIN, 0}};
  std::string* sinks[2] = {&result.standard_error, &result.standard_output};
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timed_out = true;
      // The negative id addresses the whole group, since any process left in it could hold the
      // pipes open.
      kill(-pid_, SIGKILL);
      break;
    }
    const int ready = poll(fds, 2, static_cast<int>(std::min<long>(left.count(), 100)));
    if (ready < 0 && errno != EINTR) break;
    for (int i = 0; i < 2 && ready > 0; ++i) {
      // A closed pipe shows up as POLLHUP in revents, so it also reaches the read below, which
      // then returns 0.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;  // poll passes over negative descriptors
      } else {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      }
    }
  }
  for (const pollfd& fd : fds) {
    if (fd.fd >= 0) close(fd.fd);
  }
  int status = 0;
  // A signal handled by the test can interrupt the wait; without the retry the status would stay 0
  // and read as a successful exit.
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  // A program killed at the limit keeps exit_status -1 and gets signal 9, beside timed_out.
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

ProgramResult run_program(const fs::path& executable, const std::vector<std::string>& args, const fs::path& working_dir,
                          std::chrono::milliseconds limit, const Environment& environment, const fs::path& input) {
  return RunningProgram(executable, args, working_dir, environment, input).finish(limit);
}

std::string installed_program_name() { return programs_run_under_wine() ? "orvane.exe" : "orvane"; }

InstalledProgram install_program(const fs::path& dir, const std::string& config_json) {
  const fs::path source = programs_run_under_wine() ? *wine_programs() / "orvane_loopback.exe" : ORVANE_LOOPBACK_EXE;
  return install_program(dir, config_json, source, installed_program_name());
}

fs::path replay_program() {
  return programs_run_under_wine() ? *wine_programs() / "orvane_replay_for_tests.exe" : fs::path(ORVANE_REPLAY_EXE);
}

InstalledProgram install_program_built_elsewhere(const fs::path& dir, const std::string& config_json) {
  const fs::path source = programs_run_under_wine() ? *wine_programs() / "orvane_elsewhere.exe" : ORVANE_ELSEWHERE_EXE;
  return install_program(dir, config_json, source, installed_program_name());
}

// The other install functions end here. An existing executable is overwritten, so a folder can be
// installed into again.
InstalledProgram install_program(const fs::path& dir, const std::string& config_json, const fs::path& source,
                                 const std::string& name) {
  fs::create_directories(dir);
  InstalledProgram program{dir, dir / name};
  fs::copy_file(source, program.executable, fs::copy_options::overwrite_existing);
  write_file(dir / "email_config.json", config_json);
  return program;
}

std::vector<std::string> read_log_messages(const fs::path& working_dir, const std::string& file_name) {
  std::vector<std::string> messages;
  const std::string text = read_file(working_dir / file_name);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // A last line without a line end still counts, while a final line end adds no empty entry.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();  // a Windows program's line end
    // "[date time] [INFO] [file:line] message"
    if (line.size() > 22 && line[0] == '[' && line.compare(21, 9, " [INFO] [") == 0) {
      const std::size_t close = line.find("] ", 30);
      line = close == std::string::npos ? line : line.substr(close + 2);
    }
    messages.push_back(line);
    start = end + 1;
  }
  return messages;
}

}  // namespace orvane::test_support
