#pragma once

#include <chrono>
#include <string_view>

namespace orvane {

// Fixed in code.
inline constexpr std::string_view VERSION = "v0.0.2 by kov";
inline constexpr std::string_view LOG_FILE = "orvane.log";
inline constexpr std::string_view CONFIG_FILE = "email_config.json";
inline constexpr bool ONLY_PROCESS_WITH_ATTACHMENTS = true;

// Chosen when the program is built (CMake cache variables ORVANE_*), defined
// in one generated translation unit so that tests can link the same library
// against a loopback server. The loopback test build alone lets the harness
// override IMAP_PORT at start (see cmake/BuildConstants.cmake); code that
// runs before main must not read it.
extern const std::string_view EMAIL;
extern const std::string_view IMAP_SERVER;
extern const int IMAP_PORT;
// POSIX hosts only: the folder under which Windows drives and shares are
// mapped (see platform/path.h).
extern const std::string_view WINDOWS_ROOT;
// Time limits of the mailbox connection and of the token requests:
// connecting (name lookup, TCP and the TLS handshake), and waiting while a
// reply is due. The program's values are the defaults of
// cmake/BuildConstants.cmake; the loopback test build shortens them.
extern const std::chrono::milliseconds IMAP_CONNECT_TIMEOUT;
extern const std::chrono::milliseconds IMAP_REPLY_TIMEOUT;
// The source packages of the OpenSSL and ICU linked into the program
// ("openssl 3.0.20-1~deb12u2, icu 72.1-3+deb12u1"), empty when the build
// could not tell.
extern const std::string_view LIBRARY_SOURCES;

}  // namespace orvane
