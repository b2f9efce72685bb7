#include "platform/process_paths.h"

#include <vector>

#include "platform/win32_support.h"

namespace orvane {

// GetModuleFileNameW gives the path the process was started by, in UTF-16,
// so a folder with Chinese characters or one deeper than MAX_PATH comes back
// whole; the buffer grows until the path fits.
std::filesystem::path executable_dir() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) win32::throw_last_error("GetModuleFileNameW");
    if (length < buffer.size()) return std::filesystem::path(std::wstring(buffer.data(), length)).parent_path();
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace orvane
