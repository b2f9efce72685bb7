// The connection's sockets on Winsock: start-up, name lookup, connecting with
// a deadline, and the waits that the TLS stream uses.
#include "platform/sockets.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "platform/console.h"

namespace orvane {
namespace {

using Clock = TcpSocket::Clock;
using namespace std::chrono_literals;

// A listening socket on 127.0.0.1 and a port that the system picks.
class Listener {
 public:
  // Winsock has to be started before the first socket call, and a test builds its Listener before
  // it connects, so start-up is asked for here.
  Listener() {
    ensure_winsock_started();
    socket_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof address;
    // The zeroed sin_port asks bind for a free port, and getsockname then writes the chosen one
    // back into address. The chain stops at the first call that fails.
    if (socket_ == INVALID_SOCKET || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(socket_, 4) != 0 || ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
  }
  ~Listener() { close(); }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  int port() const { return port_; }
  SOCKET accept() const { return ::accept(socket_, nullptr, nullptr); }
  void close() {
    if (socket_ != INVALID_SOCKET) ::closesocket(socket_);
    // Forgetting the handle lets a test close early: the destructor's second close then does
    // nothing.
    socket_ = INVALID_SOCKET;
  }

 private:
  SOCKET socket_ = INVALID_SOCKET;
  int port_ = 0;
};

TEST(TcpSocket, ConnectsAndWaitsForData) {
  Listener listener;
  const auto deadline = Clock::now() + 30s;
  // The listener is IPv4 only, so where localhost also gives ::1, connect has to get to 127.0.0.1.
  TcpSocket socket = TcpSocket::connect("localhost", listener.port(), deadline);
  // One thread is enough: the system completes the handshake from the listen backlog, so connect
  // returns before accept is called.
  const SOCKET peer = listener.accept();
  ASSERT_NE(peer, INVALID_SOCKET);
  EXPECT_TRUE(socket.wait(TcpSocket::Readiness::writable, deadline));
  // Nothing to read yet: the wait ends at its deadline.
  EXPECT_FALSE(socket.wait(TcpSocket::Readiness::readable, Clock::now() + 50ms));

  ASSERT_EQ(::send(peer, "* OK\r\n", 6, 0), 6);
  EXPECT_TRUE(socket.wait(TcpSocket::Readiness::readable, deadline));
  char buffer[16];
  const int got = ::recv(static_cast<SOCKET>(socket.native_handle()), buffer, sizeof buffer, 0);
  // Stops here on an error, since a got of -1 would become a huge length in the string below.
  ASSERT_GT(got, 0);
  EXPECT_EQ(std::string(buffer, got), "* OK\r\n");
  ::closesocket(peer);
}

TEST(TcpSocket, RefusedConnectionNamesHostAndPort) {
  Listener listener;
  const int port = listener.port();
  listener.close();  // nothing listens there any more
  try {
    TcpSocket::connect("127.0.0.1", port, Clock::now() + 30s);
    FAIL() << "connected to a closed port";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("127.0.0.1:" + std::to_string(port)), std::string::npos) << e.what();
  }
}

TEST(TcpSocket, WaitNoticesCtrlC) {
  Listener listener;
  TcpSocket socket = TcpSocket::connect("127.0.0.1", listener.port(), Clock::now() + 30s);
  // Requested before the wait begins, and the peer sends nothing, so only a pending request can
  // end the wait ahead of its 30 seconds.
  request_interrupt();
  EXPECT_THROW(socket.wait(TcpSocket::Readiness::readable, Clock::now() + 30s), InterruptRequested);
  // The request is not tied to this socket; left pending, it could end a wait in a later test.
  clear_interrupt_request();
}

}  // namespace
}  // namespace orvane
