#include "platform/winsock_support.h"

#include <winsock2.h>

#include "platform/win32_support.h"

namespace orvane {

void ensure_winsock_started() {
  // Never cleaned up: the process ends soon after its one connection.
  static const int result = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data);
  }();
  if (result != 0) throw std::system_error(result, windows_error_category(), "WSAStartup");
}

const std::error_category& windows_error_category() { return win32::win32_category(); }

}  // namespace orvane
