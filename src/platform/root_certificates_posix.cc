/*
 * Returns nullopt without touching the disk, so it never reports an error.
 */
#include "platform/root_certificates.h"

namespace orvane {

std::optional<std::vector<std::string>> system_root_certificates() { return std::nullopt; }

}  // namespace orvane
