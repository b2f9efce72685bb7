// Attachment file names: safe_filename on the input as a decoded name, then
// the saved file name chosen for it in a real folder, twice, as for two
// attachments of one message with the same name.
#include <filesystem>
#include <stdexcept>
#include <string>

#include "fuzz_support.h"
#include "platform/file_system.h"
#include "storage/file_naming.h"
#include "text/utf8.h"

namespace orvane {
namespace {

using fuzzing::require;

constexpr std::size_t kMaxLength = 200;
constexpr std::size_t kMaxExtension = 16;

// What Windows refuses in a name, and what makes Explorer show a name other
// than it is: controls (C0, DEL, C1), the bidirectional marks and the
// zero-width space.
bool must_go(char32_t c) {
  constexpr std::u32string_view kForbidden = U"<>:\"/\\|?*";
  constexpr std::u32string_view kInvisible =
      U"\u061C\u200B\u200E\u200F\u202A\u202B\u202C\u202D\u202E\u2066\u2067\u2068\u2069";
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || kForbidden.find(c) != std::u32string_view::npos ||
         kInvisible.find(c) != std::u32string_view::npos;
}

bool ends_in_dot_or_space(std::string_view name) { return !name.empty() && (name.back() == '.' || name.back() == ' '); }

// The name with each character that must go made "_" and the dots and
// spaces at its end dropped, before any cut.
std::string replaced_and_trimmed(std::string_view name) {
  std::string out;
  for (std::size_t pos = 0; pos < name.size();) {
    const std::size_t start = pos;
    const std::optional<char32_t> c = next_code_point(name, pos);
    if (c && must_go(*c)) {
      out += '_';
    } else {
      out.append(name.substr(start, pos - start));
    }
  }
  while (ends_in_dot_or_space(out)) out.pop_back();
  return out;
}

void check_safe_name(std::string_view name, const std::string& safe) {
  for (std::size_t pos = 0; pos < safe.size();) {
    const std::optional<char32_t> c = next_code_point(safe, pos);
    require(!c || !must_go(*c), "no forbidden, control or bidirectional character is left");
  }
  require(!ends_in_dot_or_space(safe), "a name never ends in a dot or a space");
  if (is_valid_utf8(name)) require(is_valid_utf8(safe), "whole code points are kept");
  require(code_point_count(safe) <= kMaxLength, "no name is longer than 200 characters");

  const std::string full = replaced_and_trimmed(name);
  if (code_point_count(full) <= kMaxLength) {
    require(safe == full, "a short name only loses what must go");
    return;
  }
  const auto [stem, extension] = split_extension(full);
  // Without an extension the cut may end in a dot or space, which goes too.
  if (!extension.empty() && code_point_count(extension) <= kMaxExtension) {
    require(safe.ends_with(extension), "a short extension stays whole");
    require(code_point_count(safe) == kMaxLength, "a long name is cut to 200 characters, its extension kept");
    require(full.starts_with(safe.substr(0, safe.size() - extension.size())), "the stem is cut from its end");
  } else {
    require(full.starts_with(safe), "a name without a short extension is cut from its end");
  }
}

void check_saved_name(std::string_view stamp, const std::string& saved) {
  require(saved.starts_with(std::string(stamp) + "_"), "the saved name starts with the stamp");
  require(file_name_units(saved) <= file_name_limit(fuzzing::scratch_folder()), "the saved name fits the file system");
  require(!ends_in_dot_or_space(saved), "a saved name never ends in a dot or a space");
}

}  // namespace
}  // namespace orvane

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvane;
  const std::string_view name = fuzzing::as_text(data, size);
  const std::string safe = safe_filename(name);
  check_safe_name(name, safe);

  constexpr std::string_view stamp = "20240115_103045";
  SavedFileNames names;
  const std::string first = names.choose(stamp, safe, fuzzing::scratch_folder());
  check_saved_name(stamp, first);
  if (is_valid_utf8(safe)) require(is_valid_utf8(first), "shortening keeps whole code points");
  names.record_written(first);
  const std::string second = names.choose(stamp, safe, fuzzing::scratch_folder());
  check_saved_name(stamp, second);
  require(file_name_key(second) != file_name_key(first), "a second attachment of the same name gets another file");
  // A folder that refuses the name as too long: each step cuts further, to
  // 255 UTF-8 bytes first, whole code points, until nothing is left to cut.
  for (int step = 0; step < 4; ++step) {
    try {
      names.shorten(stamp, safe, fuzzing::scratch_folder());
    } catch (const std::runtime_error&) {
      break;
    }
    const std::string shorter = names.choose(stamp, safe, fuzzing::scratch_folder());
    check_saved_name(stamp, shorter);
    require(shorter.size() <= 255, "a shortened name fits 255 UTF-8 bytes");
    if (is_valid_utf8(safe)) require(is_valid_utf8(shorter), "shortening keeps whole code points");
    require(file_name_key(shorter) != file_name_key(first), "a shortened name is not the name written");
  }
  return 0;
}
