#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orvane {

// The host's trusted root certificates, each DER-encoded, for hosts whose
// trust store a TLS library cannot read by itself (Windows: the ROOT system
// store). nullopt where the TLS library's own default locations are the
// host's trust store (POSIX: /etc/ssl, or SSL_CERT_FILE and SSL_CERT_DIR).
// Throws std::system_error when the store cannot be opened.
std::optional<std::vector<std::string>> system_root_certificates();

}  // namespace orvane
