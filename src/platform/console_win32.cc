#include "platform/console.h"

#include <atomic>
#include <optional>

#include "platform/console_win32.h"
#include "platform/win32_support.h"

namespace orvane {
namespace {

std::atomic<bool> interrupt_flag{false};
std::optional<SessionEndWatch> session_end_watch;

// Set while no scope lives: the run has written its closing lines.
HANDLE scope_ended() {
  static const HANDLE event = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  return event;
}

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

std::optional<std::string> read_console_line(HANDLE console, DWORD mode) {
  // Line input without echo: the characters typed stay unseen.
  SetConsoleMode(console, (mode | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
  std::wstring line;
  bool ended = false;
  while (!ended) {
    wchar_t buffer[256];
    DWORD read = 0;
    if (!ReadConsoleW(console, buffer, 256, &read, nullptr)) {
      const DWORD code = GetLastError();
      SetConsoleMode(console, mode);
      win32::throw_error(code, "读取控制台输入失败");
    }
    if (read == 0) break;
    for (DWORD i = 0; i < read; ++i) {
      if (buffer[i] == L'\n') ended = true;
      if (!ended) line += buffer[i];
    }
  }
  SetConsoleMode(console, mode);
  if (!line.empty() && line.back() == L'\r') line.pop_back();
  std::string out = win32::utf8_from_wide(line);
  SecureZeroMemory(line.data(), line.size() * sizeof(wchar_t));
  if (out.empty() && !ended) return std::nullopt;
  return out;
}

std::optional<std::string> read_stream_line(HANDLE input) {
  std::string line;
  char c = 0;
  while (true) {
    DWORD read = 0;
    if (!ReadFile(input, &c, 1, &read, nullptr)) {
      const DWORD code = GetLastError();
      if (code == ERROR_BROKEN_PIPE) break;  // the writer is done
      win32::throw_error(code, "读取标准输入失败");
    }
    if (read == 0) break;
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    line += c;
  }
  if (line.empty()) return std::nullopt;
  if (line.back() == '\r') line.pop_back();
  return line;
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

std::optional<std::string> read_secret_line() {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE) return std::nullopt;
  DWORD mode = 0;
  if (GetConsoleMode(input, &mode)) return read_console_line(input, mode);
  return read_stream_line(input);
}

}  // namespace orvane
