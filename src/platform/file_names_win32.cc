#include "platform/file_names.h"

#include "platform/win32_support.h"

namespace orvane {

// NTFS, FAT32 and SMB shares all take 255 UTF-16 units per name.
std::size_t file_name_limit(const std::filesystem::path&) { return 255; }

std::size_t file_name_units(std::string_view name) { return win32::wide_from_utf8(name).size(); }

std::string file_name_key(std::string_view name) {
  const std::wstring wide = win32::wide_from_utf8(name);
  if (wide.empty()) return {};
  // Upper case by the invariant table, character for character, as the file
  // system compares names; no language's rules (the Turkish dotless i).
  const int length = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.c_str(), static_cast<int>(wide.size()),
                                   nullptr, 0, nullptr, nullptr, 0);
  if (length <= 0) return win32::utf8_from_wide(wide);
  std::wstring upper(static_cast<std::size_t>(length), L'\0');
  LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.c_str(), static_cast<int>(wide.size()), upper.data(),
                length, nullptr, nullptr, 0);
  return win32::utf8_from_wide(upper);
}

}  // namespace orvane
