#include "platform/console.h"

#include <gtest/gtest.h>
#include <windows.h>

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

}  // namespace
}  // namespace orvane
