/*
 * Gets loopback ports from the kernel by binding to port 0. One function keeps the listening
 * socket open and leaves its descriptor for the caller to close; the other closes it at once and
 * keeps the number.
 */
#include "support/loopback_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace orvane::test_support {

int listen_on_loopback(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // The zeroed address asks for port 0, so getsockname must follow to learn the port chosen.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    ::close(fd);
    throw std::runtime_error("cannot listen on a free port of 127.0.0.1");
  }
  port = ntohs(address.sin_port);
  return fd;
}

int free_tcp_port() {
  int port = 0;
  ::close(listen_on_loopback(port));
  return port;
}

}  // namespace orvane::test_support
