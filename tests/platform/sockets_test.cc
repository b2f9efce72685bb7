// Name lookup through the host's own resolver, on every host: what resolves
// gives numeric address texts, and what does not says which name and why.
#include "platform/sockets.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;

struct LookupCase {
  const char* host;
  // Address texts of which at least one must be among the answers; empty when
  // the name must not resolve.
  std::vector<std::string> any_of;
};

TEST(ResolveTcpAddresses, AnswersOrSaysWhichNameFailedAndWhy) {
  const LookupCase cases[] = {
      {"127.0.0.1", {"127.0.0.1"}},
      {"localhost", {"127.0.0.1", "::1"}},
      // .invalid is reserved never to resolve.
      {"no-such-host.invalid", {}},
  };
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(c.host);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    if (c.any_of.empty()) {
      try {
        resolve_tcp_addresses(c.host, 993, deadline);
        ADD_FAILURE() << "resolved";
      } catch (const std::runtime_error& e) {
        const std::string text = e.what();
        const std::string start = std::string("无法解析服务器地址 ") + c.host + ": ";
        EXPECT_TRUE(text.starts_with(start)) << text;
        // The host's own reason follows.
        EXPECT_GT(text.size(), start.size()) << text;
      }
      continue;
    }
    const std::vector<SocketAddress> addresses = resolve_tcp_addresses(c.host, 993, deadline);
    ASSERT_FALSE(addresses.empty());
    const bool found = std::any_of(addresses.begin(), addresses.end(), [&](const SocketAddress& a) {
      return std::find(c.any_of.begin(), c.any_of.end(), a.text) != c.any_of.end();
    });
    EXPECT_TRUE(found) << addresses.front().text;
    for (const SocketAddress& a : addresses) EXPECT_FALSE(a.bytes.empty()) << a.text;
  }
}

}  // namespace
}  // namespace orvane
