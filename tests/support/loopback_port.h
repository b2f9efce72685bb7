#pragma once

namespace orvane::test_support {

// A listening socket on a free port of 127.0.0.1; `port` is set to it.
int listen_on_loopback(int& port);

// A TCP port on 127.0.0.1 that was free a moment ago: what a program given
// no server dials, refused.
int free_tcp_port();

}  // namespace orvane::test_support
