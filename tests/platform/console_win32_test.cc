#include "platform/console.h"

#include <atomic>
#include <optional>
#include <thread>

#include <gtest/gtest.h>
#include <windows.h>

#include "platform/console_win32.h"

namespace orvane {
namespace {

// A console of the test's own, so that the Ctrl+C below reaches no other
// process (a console is shared with the program that started the test), with
// Ctrl+C handling switched on (a new process group starts with it off).
void use_own_console() {
  FreeConsole();
  AllocConsole();
  SetConsoleCtrlHandler(nullptr, FALSE);
}

TEST(InterruptScope, CtrlCSetsTheFlagAndTheProcessGoesOn) {
  use_own_console();
  InterruptScope scope;
  ASSERT_FALSE(interrupt_requested());
  ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
  // Windows runs the handler on a thread of its own.
  for (int i = 0; i < 1000 && !interrupt_requested(); ++i) Sleep(10);
  EXPECT_TRUE(interrupt_requested());
  EXPECT_THROW(throw_if_interrupted(), InterruptRequested);
  clear_interrupt_request();
  EXPECT_FALSE(interrupt_requested());
  EXPECT_NO_THROW(throw_if_interrupted());
}

// Windows ends the process as soon as the handler of a closed console, a
// logoff or a shutdown returns: the handler stops the pass and holds the
// process until the run has written its closing lines (the scope's end).
TEST(InterruptScope, ClosingEventsHoldTheProcessUntilTheRunHasClosed) {
  for (const DWORD event : {CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT, CTRL_SHUTDOWN_EVENT}) {
    SCOPED_TRACE(event);
    std::optional<InterruptScope> scope;
    scope.emplace();
    std::atomic<bool> returned{false};
    std::thread windows([&] {
      EXPECT_TRUE(handle_console_event(event));
      returned = true;
    });
    for (int i = 0; i < 1000 && !interrupt_requested(); ++i) Sleep(10);
    EXPECT_TRUE(interrupt_requested());
    Sleep(300);
    EXPECT_FALSE(returned);
    scope.reset();
    windows.join();
    EXPECT_TRUE(returned);
  }
  // Outside a run nothing is left to close.
  EXPECT_TRUE(handle_console_event(CTRL_CLOSE_EVENT));
}

// A program with user32.dll loaded hears of a logoff or a shutdown only as
// WM_ENDSESSION to its top-level windows: the scope's hidden window stops the
// pass and answers only once the run has closed.
TEST(InterruptScope, EndOfSessionMessageStopsThePassAndWaitsForItsClose) {
  for (const LPARAM reason : {LPARAM{ENDSESSION_LOGOFF}, LPARAM{0}}) {
    SCOPED_TRACE(reason);
    std::optional<InterruptScope> scope;
    scope.emplace();
    const HWND window = FindWindowW(SessionEndWatch::kWindowClass, nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_EQ(SendMessageW(window, WM_QUERYENDSESSION, 0, reason), TRUE);
    EXPECT_FALSE(interrupt_requested());
    std::atomic<bool> answered{false};
    std::thread windows([&] {
      SendMessageW(window, WM_ENDSESSION, TRUE, reason);
      answered = true;
    });
    for (int i = 0; i < 1000 && !interrupt_requested(); ++i) Sleep(10);
    EXPECT_TRUE(interrupt_requested());
    Sleep(300);
    EXPECT_FALSE(answered);
    scope.reset();
    windows.join();
    EXPECT_TRUE(answered);
    EXPECT_EQ(FindWindowW(SessionEndWatch::kWindowClass, nullptr), nullptr);
  }
}

}  // namespace
}  // namespace orvane
