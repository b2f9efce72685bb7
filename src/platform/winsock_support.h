#pragma once

#include <system_error>

// Windows only; nothing calls these on POSIX hosts.
namespace orvane {

// Starts Winsock 2.2 once per process, before the first socket call; throws
// std::system_error when it cannot.
void ensure_winsock_started();

// Win32 and Winsock error codes with their system text in UTF-8 (the
// standard system category gives it in the ANSI code page, which would
// garble a UTF-8 log line).
const std::error_category& windows_error_category();

}  // namespace orvane
