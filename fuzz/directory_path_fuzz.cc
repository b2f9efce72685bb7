// Configured directories: normalize_directory_path and get_path_dir_name.
//
// Normalising is meant to bring every spelling of a folder to one form, so a
// result should come back unchanged. Five kinds of result do not, by the
// rules of the algorithm itself, because a second pass reads them
// differently from the first:
//   - one leading backslash, left by a "/" root: "/data/in" -> "\data\in",
//     which a second pass takes as a network path, "\\data\in";
//   - three or more leading backslashes, left by a run of seven, or by "\//"
//     whose slashes the backslash runs do not count: the second pass makes
//     them fewer;
//   - a share root with its separator, left by "//server/share/" or
//     "//server/": the second pass drops the separator;
//   - a "/"-written share whose server or share name is "." or "..":
//     "//./pipe" -> "\\.\pipe" keeps them, and a second pass resolves them;
//   - a first component "C:." that was not first before "." or ".." went:
//     ".\C:." -> "C:.", which a second pass reads as the drive "C:" and a
//     "." after it, "C:".
// The target checks that every other result is a fixed point. It does not
// check that a second application always gives one: "\//.\C:.\C:." becomes
// "\\\\.\C:.\C:.", then "\\C:.\C:.", and only the third gives the fixed
// point "\\C:C:.".
#include <string>

#include "fuzz_support.h"
#include "config/directory_path.h"
#include "config/mapping_entry.h"
#include "text/utf8.h"

namespace orvane {
namespace {

using fuzzing::require;

bool is_dot_name(std::string_view name) { return name == "." || name == ".."; }

// Whether a normalised path belongs to one of the five kinds above.
bool is_known_non_fixed_point(std::string_view path) {
  const std::string_view after_network = path.starts_with(R"(\\)") ? path.substr(2) : path;
  std::size_t drive_end = 0;
  if (!after_network.empty()) next_code_point(after_network, drive_end);
  if (after_network.substr(drive_end).starts_with(":.") &&
      (after_network.size() == drive_end + 2 || after_network[drive_end + 2] == '\\')) {
    return true;
  }
  if (path.starts_with('\\') && !path.starts_with(R"(\\)")) return true;
  if (path.starts_with(R"(\\\)")) return true;
  if (!path.starts_with(R"(\\)")) return false;
  if (path.ends_with('\\')) return true;
  const std::string_view rest = path.substr(2);
  const std::size_t server_end = rest.find('\\');
  if (server_end == std::string_view::npos) return false;
  const std::string_view server = rest.substr(0, server_end);
  const std::string_view after_server = rest.substr(server_end + 1);
  const std::string_view share = after_server.substr(0, after_server.find('\\'));
  return is_dot_name(server) || is_dot_name(share);
}

}  // namespace
}  // namespace orvane

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvane;
  const std::string_view text = fuzzing::as_text(data, size);

  const std::string once = normalize_directory_path(text);
  const std::string twice = normalize_directory_path(once);
  require(text.empty() == once.empty(), "only the empty text normalises to the empty text");
  if (!is_known_non_fixed_point(once)) require(twice == once, "a normalised path is a fixed point");

  for (const std::string_view path : {text, std::string_view(once)}) {
    const std::string name = get_path_dir_name(path);
    require(name.find_first_of("\\/") == std::string::npos, "a folder name holds no separator");
    std::string slashes_as_backslashes(path);
    for (char& c : slashes_as_backslashes) {
      if (c == '/') c = '\\';
    }
    require(slashes_as_backslashes.find(name) != std::string::npos, "a folder name is taken from the path");
  }
  return 0;
}
