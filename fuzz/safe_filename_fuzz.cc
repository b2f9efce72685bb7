// Attachment file names: safe_filename on the input as a decoded name, then
// the saved file name chosen for it in a real folder, twice, as for two
// attachments of one message with the same name.
#include <filesystem>
#include <string>

#include "fuzz_support.h"
#include "platform/file_names.h"
#include "storage/safe_filename.h"
#include "storage/saved_file_names.h"
#include "text/utf8.h"

namespace orvane {
namespace {

using fuzzing::require;

constexpr std::string_view kForbidden = "<>:\"/\\|?*";
constexpr std::size_t kMaxLength = 200;

void check_safe_name(std::string_view name, const std::string& safe) {
  require(safe.find_first_of(kForbidden) == std::string::npos, "no forbidden character is left");
  if (is_valid_utf8(name)) require(is_valid_utf8(safe), "whole code points are kept");
  if (code_point_count(name) <= kMaxLength) {
    require(safe.size() == name.size(), "a short name keeps its length");
    for (std::size_t i = 0; i < name.size(); ++i) {
      require(safe[i] == name[i] || (safe[i] == '_' && kForbidden.find(name[i]) != std::string_view::npos),
              "only forbidden characters change");
    }
    return;
  }
  std::string replaced(name);
  for (char& c : replaced) {
    if (kForbidden.find(c) != std::string_view::npos) c = '_';
  }
  const auto [stem, extension] = split_extension(replaced);
  const std::size_t stem_length = code_point_count(stem);
  const std::size_t extension_length = code_point_count(extension);
  require(safe.ends_with(extension), "the extension stays whole");
  const std::size_t expected = extension_length <= kMaxLength
                                   ? kMaxLength
                                   : extension_length + stem_length - std::min(stem_length, extension_length - kMaxLength);
  require(code_point_count(safe) == expected, "a long name is cut to 200 characters, its extension kept");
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
  require(first.starts_with(std::string(stamp) + "_"), "the saved name starts with the stamp");
  require(file_name_units(first) <= file_name_limit(fuzzing::scratch_folder()), "the saved name fits the file system");
  if (is_valid_utf8(safe)) require(is_valid_utf8(first), "shortening keeps whole code points");
  names.record_written(first);
  const std::string second = names.choose(stamp, safe, fuzzing::scratch_folder());
  require(second != first, "a second attachment of the same name gets another file");
  require(file_name_units(second) <= file_name_limit(fuzzing::scratch_folder()), "the second name fits the file system");
  return 0;
}
