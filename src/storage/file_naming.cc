#include "storage/file_naming.h"

#include <stdexcept>

#include <fmt/format.h>

#include "platform/file_system.h"
#include "text/utf8.h"

namespace orvane {
namespace {

constexpr std::size_t kMaxNameLength = 200;
constexpr std::size_t kMaxExtensionLength = 16;
constexpr std::string_view kForbidden = "<>:\"/\\|?*";

// Windows refuses the C0 controls in a name; it takes the C1 controls, which
// show as nothing and which a terminal listing the folder may obey (U+009B
// starts an escape sequence); the bidirectional controls reorder what
// Explorer shows ("invoice\u202Efdp.exe" reads "invoiceexe.pdf"), and a zero
// width space makes "发\u200B票.pdf" look like "发票.pdf".
bool is_replaced(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) ||
         (c < 0x80 && kForbidden.find(static_cast<char>(c)) != std::string_view::npos) || c == 0x061C ||
         c == 0x200B || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

std::string_view without_trailing_dots_and_spaces(std::string_view name) {
  const std::size_t last = name.find_last_not_of(". ");
  return last == std::string_view::npos ? std::string_view{} : name.substr(0, last + 1);
}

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

std::pair<std::string_view, std::string_view> split_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || name.substr(0, dot).find_first_not_of('.') == std::string_view::npos) {
    return {name, {}};
  }
  return {name.substr(0, dot), name.substr(dot)};
}

std::pair<std::string_view, std::string_view> split_short_extension(std::string_view name) {
  const auto split = split_extension(name);
  // Counting stops early, so that a huge extension costs no more than 16
  // code points here. The dot counts: ".pdf" is 4.
  if (byte_length_of_prefix(split.second, kMaxExtensionLength) < split.second.size()) return {name, {}};
  return split;
}

std::string safe_filename(std::string_view name) {
  std::string safe;
  safe.reserve(name.size());
  for (std::size_t pos = 0; pos < name.size();) {
    const std::size_t start = pos;
    const std::optional<char32_t> c = next_code_point(name, pos);
    if (c && is_replaced(*c)) {
      safe += '_';
    } else {
      safe.append(name.substr(start, pos - start));
    }
  }
  safe.resize(without_trailing_dots_and_spaces(safe).size());
  if (code_point_count(safe) <= kMaxNameLength) return safe;

  const auto [stem, extension] = split_short_extension(safe);
  const std::size_t kept = kMaxNameLength - code_point_count(extension);
  // A cut stem may end in a dot or space; with nothing behind it, that end
  // would go as well.
  std::string cut(stem.substr(0, byte_length_of_prefix(stem, kept)));
  if (extension.empty()) cut.resize(without_trailing_dots_and_spaces(cut).size());
  return cut.append(extension);
}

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
  // A cut stem may leave dots and spaces at the end, which Windows drops.
  chosen.resize(without_trailing_dots_and_spaces(chosen).size());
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

AttachmentFileName choose_attachment_file_name(SavedFileNames& names, std::string_view stamp, std::string_view name,
                                               const SaveDirectory& directory, std::string_view bytes) {
  const std::filesystem::path folder = directory.file_system_path();
  bool shortened = false;
  for (;;) {
    AttachmentFileName chosen;
    chosen.shortened = shortened;
    std::size_t compared = 0;
    try {
      chosen.file_name = names.choose(stamp, name, folder, [&](const std::string& candidate) {
        const std::filesystem::path path = directory.join(candidate).file_system_path();
        const NameLook look = look_at_name(path);
        chosen.replaces_existing = look.state != NameLook::State::absent;
        if (!chosen.replaces_existing) return true;
        if (bytes.empty()) return true;
        if (look.state == NameLook::State::file && look.size == bytes.size() && compared < kMaxNamesakesCompared) {
          ++compared;
          if (file_holds(path, bytes)) return true;
        }
        if (!chosen.kept) chosen.kept = candidate;
        return false;
      });
      return chosen;
    } catch (const NameTooLong&) {
      names.shorten(stamp, name, folder);
      shortened = true;
    }
  }
}

}  // namespace orvane
