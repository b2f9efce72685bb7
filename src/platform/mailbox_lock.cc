#include "platform/mailbox_lock.h"

#include <cstdint>
#include <string>

#include <fmt/format.h>

namespace orvane {

// The name of a mailbox's lock: the same for every process of the machine
// that serves it, short, and free of whatever the account or server hold.
std::string mailbox_lock_name(std::string_view server, int port, std::string_view account) {
  // FNV-1a, 64 bits, over "server\0port\0account", the server's letter case
  // ignored as DNS does.
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  const auto add = [&](std::string_view text, bool fold_case) {
    for (char c : text) {
      if (fold_case && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    }
    hash = (hash ^ 0u) * 0x100000001b3ULL;
  };
  add(server, true);
  add(std::to_string(port), false);
  add(account, false);
  return fmt::format("orvane-mailbox-{:016x}", hash);
}

}  // namespace orvane
