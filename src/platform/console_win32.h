#pragma once

#include <thread>

#include <windows.h>

// Windows only: the console control handler that an InterruptScope
// installs, and the watch that passes a logoff or a shutdown on to it.
namespace orvane {

// How long the handler of a closing console, a logoff or a shutdown waits
// for the run's closing lines; Windows grants about 5 s before it ends the
// process itself.
inline constexpr DWORD kClosingGrace = 4500;

// Ctrl+C and Ctrl+Break set the interrupt flag and return at once. A closed
// console window, a logoff and a shutdown set it too, then wait until the
// scope ends (or kClosingGrace passes), because the process ends as soon as
// the handler returns.
BOOL WINAPI handle_console_event(DWORD event);

// A program that loads user32.dll (OpenSSL does) hears of a logoff or a
// shutdown not through its console handler but as WM_ENDSESSION, sent to its
// top-level windows. While it lives, a hidden window on a thread of its own
// passes that on to handle_console_event, which stops the pass and holds the
// process until the run has closed. Without a window station (no desktop)
// there is no window and nothing to hear.
class SessionEndWatch {
 public:
  // The hidden window's class, for tests that send it messages.
  static constexpr const wchar_t* kWindowClass = L"orvane.session-end";

  SessionEndWatch();
  ~SessionEndWatch();
  SessionEndWatch(const SessionEndWatch&) = delete;
  SessionEndWatch& operator=(const SessionEndWatch&) = delete;

 private:
  void run(HANDLE ready);

  std::thread thread_;
  DWORD thread_id_ = 0;
};

}  // namespace orvane
