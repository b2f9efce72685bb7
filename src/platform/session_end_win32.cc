#include "platform/session_end_win32.h"

#include "platform/console_events_win32.h"

namespace orvane {
namespace {

LRESULT CALLBACK session_window(HWND window, UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_QUERYENDSESSION:
      return TRUE;  // the pass stops on WM_ENDSESSION; it never vetoes
    case WM_ENDSESSION:
      // Windows may end the process as soon as this returns.
      if (w) handle_console_event((l & ENDSESSION_LOGOFF) ? CTRL_LOGOFF_EVENT : CTRL_SHUTDOWN_EVENT);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, w, l);
  }
}

}  // namespace

SessionEndWatch::SessionEndWatch() {
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  thread_ = std::thread([this, ready] { run(ready); });
  WaitForSingleObject(ready, INFINITE);
  CloseHandle(ready);
}

SessionEndWatch::~SessionEndWatch() {
  if (thread_id_ != 0) PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
  thread_.join();
}

void SessionEndWatch::run(HANDLE ready) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = session_window;
  window_class.hInstance = instance;
  window_class.lpszClassName = kWindowClass;
  RegisterClassW(&window_class);  // fails harmlessly when a former watch registered it
  // A top-level window that is never shown: message-only windows get no
  // WM_ENDSESSION.
  HWND window =
      CreateWindowExW(0, kWindowClass, L"orvane", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
  MSG message;
  // Makes the thread's message queue, so that WM_QUIT can be posted to it.
  PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
  thread_id_ = window ? GetCurrentThreadId() : 0;
  SetEvent(ready);
  if (!window) return;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  DestroyWindow(window);
}

}  // namespace orvane
