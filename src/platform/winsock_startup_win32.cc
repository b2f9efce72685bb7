#include "platform/winsock_startup.h"

#include <winsock2.h>

#include <system_error>

namespace orvane {

void ensure_winsock_started() {
  // Never cleaned up: the process ends soon after its one connection.
  static const int result = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data);
  }();
  if (result != 0) throw std::system_error(result, std::system_category(), "WSAStartup");
}

}  // namespace orvane
