#include "platform/console.h"

#include <atomic>
#include <optional>

#include <windows.h>

#include "platform/console_events_win32.h"
#include "platform/session_end_win32.h"

namespace orvane {
namespace {

std::atomic<bool> interrupt_flag{false};
std::optional<SessionEndWatch> session_end_watch;

// Set while no scope lives: the run has written its closing lines.
HANDLE scope_ended() {
  static const HANDLE event = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  return event;
}

}  // namespace

// Runs on a thread of its own that Windows starts.
BOOL WINAPI handle_console_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      // TRUE keeps the process alive, so that the run can close in order.
      interrupt_flag = true;
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // Windows ends the process as soon as this returns, and anyway once
      // its grace has passed (5 s for a closed console window): the pass
      // stops as on Ctrl+C while this thread waits for the closing lines.
      interrupt_flag = true;
      WaitForSingleObject(scope_ended(), kClosingGrace);
      return TRUE;
    default:
      return FALSE;
  }
}

InterruptScope::InterruptScope() {
  interrupt_flag = false;
  ResetEvent(scope_ended());
  SetConsoleCtrlHandler(handle_console_event, TRUE);
  session_end_watch.emplace();
}

InterruptScope::~InterruptScope() {
  SetConsoleCtrlHandler(handle_console_event, FALSE);
  // First: a handler still waiting for the closing lines returns, so that
  // the watch's thread can end.
  SetEvent(scope_ended());
  session_end_watch.reset();
}

bool interrupt_requested() { return interrupt_flag; }

void clear_interrupt_request() { interrupt_flag = false; }

void request_interrupt() { interrupt_flag = true; }

}  // namespace orvane
