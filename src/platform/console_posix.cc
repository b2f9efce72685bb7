/*
 * Keeps the interrupt as one flag, which the SIGINT handler sets and other code polls, and reads a
 * secret line byte by byte from standard input. InterruptScope clears the flag, installs the
 * handler and puts the former action back at its end.
 */
#include "platform/console.h"

#include <cerrno>
#include <csignal>
#include <system_error>

#include <termios.h>
#include <unistd.h>

namespace orvane {
namespace {

// A volatile sig_atomic_t is a type that a signal handler may portably write.
volatile std::sig_atomic_t interrupt_flag = 0;
struct sigaction previous_action {};

extern "C" void on_interrupt(int) { interrupt_flag = 1; }

// Echo off for as long as it lives, when standard input is a terminal.
class EchoOff {
 public:
  EchoOff() {
    // For a file or pipe active_ stays false, so the destructor changes nothing.
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // TCSAFLUSH also discards input that was typed but not yet read.
    active_ = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
  }
  ~EchoOff() {
    if (active_) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  termios saved_{};
  bool active_ = false;
};

}  // namespace

InterruptScope::InterruptScope() {
  interrupt_flag = 0;
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocking call returns EINTR at once
  sigaction(SIGINT, &action, &previous_action);
}

InterruptScope::~InterruptScope() { sigaction(SIGINT, &previous_action, nullptr); }

bool interrupt_requested() { return interrupt_flag != 0; }

void clear_interrupt_request() { interrupt_flag = 0; }

void request_interrupt() { interrupt_flag = 1; }

std::optional<std::string> read_secret_line() {
  EchoOff echo_off;
  std::string line;
  char c = 0;
  while (true) {
    const ssize_t n = read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::system_error(errno, std::generic_category(), "读取标准输入失败");
    if (n == 0) break;
    if (c == '\n') {
      // "abc\r\n" yields "abc"; an empty line yields an empty string, not nullopt.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    line += c;
  }
  // Input that ends without a newline still counts as a line if it held characters.
  if (line.empty()) return std::nullopt;
  return line;
}

}  // namespace orvane
