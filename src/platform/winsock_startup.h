#pragma once

namespace orvane {

// Windows only: starts Winsock 2.2 once per process before the first socket
// call; throws std::system_error when it cannot. Nothing calls it on POSIX.
void ensure_winsock_started();

}  // namespace orvane
