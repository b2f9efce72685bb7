/*
 * Answers that OpenSSL must do the verifying; callers check host_verifies_server_chains() first,
 * since asking for a verdict here throws std::logic_error.
 */
#include "platform/server_chain.h"

#include <stdexcept>

namespace orvane {

bool host_verifies_server_chains() { return false; }

std::optional<std::string> host_server_chain_verdict(const std::vector<std::string>&, const std::string&,
                                                     std::chrono::milliseconds) {
  throw std::logic_error("this host has no chain engine of its own");
}

}  // namespace orvane
