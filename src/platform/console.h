#pragma once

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
void throw_if_interrupted();

// Forgets a handled request, so that the closing stage can still log out.
void clear_interrupt_request();

// Behaves as if Ctrl+C had been pressed; for tests.
void request_interrupt();

}  // namespace orvane
