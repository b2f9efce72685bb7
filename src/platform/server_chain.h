#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// Whether the host has a chain engine of its own that decides which servers
// are trusted. Windows does (CertGetCertificateChain): it fetches a missing
// root on demand, honours the Disallowed store and the roots an administrator
// restricted, none of which a copy of its ROOT store in OpenSSL would. POSIX
// hosts do not: OpenSSL verifies against their trust store (/etc/ssl, or
// SSL_CERT_FILE and SSL_CERT_DIR).
bool host_verifies_server_chains();

// Asks the host's chain engine whether `chain` (DER certificates as the
// server sent them, its own first) is trusted for server authentication
// under the name `host`. nullopt when it is; otherwise the engine's reason.
// Waits at most `limit` for what the engine fetches from the network. Only
// where host_verifies_server_chains().
std::optional<std::string> host_server_chain_verdict(const std::vector<std::string>& chain, const std::string& host,
                                                     std::chrono::milliseconds limit);

}  // namespace orvane
