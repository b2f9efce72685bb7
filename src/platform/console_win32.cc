#include "platform/console.h"

#include <atomic>

#include <windows.h>

namespace orvane {
namespace {

std::atomic<bool> interrupt_flag{false};

// Runs on a thread of its own that Windows starts; returning TRUE keeps the
// process alive so that the run can close in order.
BOOL WINAPI on_console_event(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
    interrupt_flag = true;
    return TRUE;
  }
  return FALSE;
}

}  // namespace

InterruptScope::InterruptScope() {
  interrupt_flag = false;
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

InterruptScope::~InterruptScope() { SetConsoleCtrlHandler(on_console_event, FALSE); }

bool interrupt_requested() { return interrupt_flag; }

void clear_interrupt_request() { interrupt_flag = false; }

void request_interrupt() { interrupt_flag = true; }

}  // namespace orvane
