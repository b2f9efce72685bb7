#pragma once

#include <thread>

#include <windows.h>

// Windows only.
namespace orvane {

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
