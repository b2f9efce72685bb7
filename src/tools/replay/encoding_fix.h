#pragma once

#include <optional>
#include <string>

namespace orvane {

// The backup a byte-order mark was taken off after, or nullopt when the file
// had none and was left as it is.
struct EncodingFix {
  std::optional<std::string> backup;
};

// orvane-replay --check-config --fix-encoding: takes the UTF-8 byte-order
// mark off the start of the configuration file at `path` (UTF-8), which
// Notepad of Windows Server 2016 and 2019 writes when it saves "UTF-8". The
// file as it was is first kept beside it as "{name}.bom.bak" (or
// "{name}.bom-2.bak" and on, never over an older one). Throws
// std::runtime_error or std::system_error when the file cannot be read, the
// backup cannot be written or the file changed meanwhile; the file is then
// as it was.
EncodingFix remove_byte_order_mark(const std::string& path);

}  // namespace orvane
