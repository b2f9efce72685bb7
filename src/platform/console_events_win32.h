#pragma once

#include <windows.h>

// Windows only: the console control handler that an InterruptScope installs.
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

}  // namespace orvane
