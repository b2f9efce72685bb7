#pragma once

#include <optional>
#include <string>

// The console: its interrupt (Ctrl+C, and on Windows a closed console
// window, a logoff or a shutdown) and a line of secret input typed on it.
namespace orvane {

// Thrown where a console interrupt (Ctrl+C) is noticed. Deliberately not a
// std::exception, so that handlers for ordinary failures let it pass on to
// the run driver.
struct InterruptRequested {};

// While an InterruptScope lives, Ctrl+C only sets a flag that long-running
// work polls (network waits, file writes, the message loop); outside it the
// host's default applies and the process ends. Scopes do not nest.
class InterruptScope {
 public:
  InterruptScope();
  ~InterruptScope();
  InterruptScope(const InterruptScope&) = delete;
  InterruptScope& operator=(const InterruptScope&) = delete;
};

// True once Ctrl+C arrived inside the current scope and was not cleared.
bool interrupt_requested();

// Throws InterruptRequested when interrupt_requested().
inline void throw_if_interrupted() {
  if (interrupt_requested()) throw InterruptRequested{};
}

// Forgets a handled request, so that the closing stage can still log out.
void clear_interrupt_request();

// Behaves as if Ctrl+C had been pressed; for tests.
void request_interrupt();

// One line of secret input without its line end: typed on the console with
// echo switched off (the prompt already written by the caller), or read
// from standard input when that is a file or a pipe. nullopt when the input
// ends before any character. Throws std::system_error when it cannot be
// read.
std::optional<std::string> read_secret_line();

}  // namespace orvane
