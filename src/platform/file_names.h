#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

// File names as the host's file systems count and compare them.
namespace orvane {

// The longest file name (one path component) that the file system holding
// `directory` takes, in the units of file_name_units: 255 bytes on common
// POSIX file systems, 255 UTF-16 units on NTFS and SMB shares.
std::size_t file_name_limit(const std::filesystem::path& directory);

// The length of a UTF-8 file name in the host's units: bytes on POSIX, UTF-16
// code units on Windows. 200 Chinese characters are 600 bytes but 200 units.
std::size_t file_name_units(std::string_view name);

// `prefix + stem + tail`, shortened where it would not fit into `directory`:
// whole code points go from the end of `stem` first, and from the end of
// `tail` only when no stem is left. `prefix` always stays. Linear in the
// length of the name.
std::string fit_file_name(std::string_view prefix, std::string_view stem, std::string_view tail,
                          const std::filesystem::path& directory);

// A key under which two file names are equal exactly when they name the same
// file in one folder: the name itself on POSIX; on Windows the name in upper
// case, since NTFS compares names without regard to case.
std::string file_name_key(std::string_view name);

}  // namespace orvane
