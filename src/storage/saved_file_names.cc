#include "storage/saved_file_names.h"

#include <stdexcept>

#include <fmt/format.h>

#include "platform/file_system.h"
#include "storage/safe_filename.h"
#include "text/utf8.h"

namespace orvane {
namespace {

// The most UTF-8 bytes of a name that every common file system takes: ext4,
// btrfs and Samba shares on them count bytes, NTFS counts 255 UTF-16 units,
// never fewer than the bytes' code points.
constexpr std::size_t kPortableNameBytes = 255;

// The longest start of `text`, cut between code points, of at most `room`
// bytes.
std::string_view start_within_bytes(std::string_view text, std::size_t room) {
  std::size_t end = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    next_code_point(text, pos);
    if (pos > room) break;
    end = pos;
  }
  return text.substr(0, end);
}

// `stem` cut `cut` steps further than the host's limit (see
// SavedFileNames::shorten), for a name of `fixed` bytes besides it.
std::string_view cut_stem(std::string_view stem, std::size_t fixed, int cut) {
  if (cut <= 0) return stem;
  stem = start_within_bytes(stem, fixed < kPortableNameBytes ? kPortableNameBytes - fixed : 0);
  for (int step = 1; step < cut && !stem.empty(); ++step) {
    stem = stem.substr(0, byte_length_of_prefix(stem, code_point_count(stem) / 2));
  }
  return stem;
}

}  // namespace

SavedFileNames::Series& SavedFileNames::series(std::string_view name, const std::filesystem::path& directory) const {
  return series_.try_emplace(directory.string() + '\0' + std::string(name)).first->second;
}

std::string SavedFileNames::candidate(std::string_view stamp, std::string_view name,
                                      const std::filesystem::path& directory, int number, int cut) const {
  const auto [whole_stem, extension] = split_short_extension(name);
  const std::string prefix = std::string(stamp) + "_";
  const std::string tail = number == 1 ? std::string(extension) : fmt::format(" ({}){}", number, extension);
  const std::string_view stem = cut_stem(whole_stem, prefix.size() + tail.size(), cut);
  std::string chosen = fit_file_name(prefix, stem, tail, directory);
  if (!chosen.ends_with(tail)) {
    // The limit cut into the number: every further number would give the
    // same name again.
    throw std::runtime_error(fmt::format("文件名长度上限太小，无法为附件编号: {}", chosen));
  }
  // Windows drops dots and spaces at the end of a name; a cut stem may leave
  // some.
  chosen.resize(chosen.find_last_not_of(". ") + 1);
  return chosen;
}

std::string SavedFileNames::choose(std::string_view stamp, std::string_view name,
                                   const std::filesystem::path& directory, const Usable& usable) const {
  Series& names = series(name, directory);
  if (usable) {
    for (const std::string& other : names.passed_over) {
      if (!written_.contains(file_name_key(other)) && usable(other)) return other;
    }
  }
  for (int number = names.last_number;; ++number) {
    std::string chosen = candidate(stamp, name, directory, number, names.cut);
    names.last_number = number;
    if (written_.contains(file_name_key(chosen))) continue;
    if (!usable || usable(chosen)) return chosen;
    names.passed_over.push_back(std::move(chosen));
  }
}

void SavedFileNames::shorten(std::string_view stamp, std::string_view name, const std::filesystem::path& directory) {
  Series& names = series(name, directory);
  const std::string before = candidate(stamp, name, directory, 1, names.cut);
  Series shorter;
  // A step that leaves the name as it was (a name within 255 bytes already)
  // is passed by.
  for (shorter.cut = names.cut + 1; candidate(stamp, name, directory, 1, shorter.cut) == before; ++shorter.cut) {
    if (shorter.cut > names.cut + 64) throw std::runtime_error(fmt::format("文件名过长且已无法缩短: {}", before));
  }
  names = std::move(shorter);
}

void SavedFileNames::record_written(std::string_view file_name) { written_.insert(file_name_key(file_name)); }

}  // namespace orvane
