/*
 * Asks the OpenSSL library loaded at run time, not its headers.
 */
#include "net/tls_library.h"

#include <openssl/crypto.h>

namespace orvane {

std::string tls_library_version() { return OpenSSL_version(OPENSSL_VERSION); }

}  // namespace orvane
