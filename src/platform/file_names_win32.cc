#include "platform/file_names.h"

#include "platform/win32_support.h"

namespace orvane {

// NTFS, FAT32 and SMB shares all take 255 UTF-16 units per name.
std::size_t file_name_limit(const std::filesystem::path&) { return 255; }

std::size_t file_name_units(std::string_view name) { return win32::wide_from_utf8(name).size(); }

bool same_file_name(std::string_view a, std::string_view b) {
  const std::wstring wide_a = win32::wide_from_utf8(a);
  const std::wstring wide_b = win32::wide_from_utf8(b);
  return CompareStringOrdinal(wide_a.c_str(), static_cast<int>(wide_a.size()), wide_b.c_str(),
                              static_cast<int>(wide_b.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace orvane
