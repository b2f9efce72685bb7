/*
 * Turns parked entries into journal lines and back, and decides which targets a journal may name.
 * Reading splits the file into lines and puts each through the JSON parser and the field checks;
 * an exception there becomes that line's damage text and the rest are still read. Writing uses the
 * stored text of each line, not its entry, so damaged lines and unknown fields survive a rewrite.
 * Adding reads the whole journal, merges the new entries and writes it back.
 */
#include "storage/parked_journal.h"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "config/directory_path.h"
#include "platform/file_system.h"
#include "platform/file_write.h"
#include "platform/path.h"
#include "platform/secrets.h"
#include "text/unicode.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

constexpr std::string_view kTargetField = "target";
constexpr std::string_view kFileField = "file";
constexpr std::string_view kSizeField = "size";
constexpr std::string_view kSha256Field = "sha256";
constexpr std::string_view kSubfolderField = "subfolder";

// Checks the shape only: "20261399_999999" passes, since no month or hour range is tested.
bool stamp(std::string_view text) {
  if (text.size() != 15 || text[8] != '_') return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i != 8 && (text[i] < '0' || text[i] > '9')) return false;
  }
  return true;
}

// "{stamp}_{name}", staying inside the folder: the journal is a plain file
// that anyone with access to the folder can edit, delivery removes the file
// it names and names the delivered copy with its stamp.
bool parked_file_name(std::string_view name) {
  // The stamp and its underscore take 16 characters, so at least one character of name must
  // follow; delivery cuts the name at that offset. The explicit length 4 keeps the NUL in the set,
  // where a plain literal would end before it.
  return name.size() > 16 && stamp(name.substr(0, 15)) && name[15] == '_' &&
         name.find_first_of(std::string_view("/\\:\0", 4)) == name.npos;
}

// Capitals are refused because delivery compares this text directly with the lower-case output of
// sha256_hex.
bool lower_hex_digest(std::string_view text) {
  return text.size() == 64 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A folder below the fallback folder, as a rule's subfolder makes it:
// relative components joined by "\", none empty, "." or "..", and none
// holding a drive's colon or a NUL.
bool plain_subfolder(std::string_view text) {
  if (text.empty()) return false;
  // "2026\12" yields "2026", then "12", and passes. A leading, doubled or trailing backslash
  // yields an empty component and fails.
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('\\', start);
    const std::string_view component = text.substr(start, end == text.npos ? end : end - start);
    if (component.empty() || component == "." || component == ".." ||
        component.find_first_of(std::string_view("/:\0", 3)) != component.npos) {
      return false;
    }
    if (end == text.npos) return true;
    start = end + 1;
  }
}

// The reference points into `object`, so it must not outlive it; entry_from copies the values out
// before it returns.
const Json& field(const Json& object, std::string_view name) {
  const auto found = object.find(name);
  if (found == object.end()) throw std::runtime_error(fmt::format("缺少 \"{}\"", name));
  return *found;
}

// The four required fields are all looked up before any is checked, so a missing one is reported
// ahead of a wrong type.
ParkedEntry entry_from(const Json& object) {
  if (!object.is_object()) throw std::runtime_error("不是 JSON 对象");
  const Json& target = field(object, kTargetField);
  const Json& file = field(object, kFileField);
  const Json& size = field(object, kSizeField);
  const Json& digest = field(object, kSha256Field);
  if (!target.is_string() || target.get_ref<const std::string&>().empty()) {
    throw std::runtime_error("\"target\" 应为非空文本");
  }
  if (!file.is_string() || !parked_file_name(file.get_ref<const std::string&>())) {
    throw std::runtime_error("\"file\" 应为文件夹中 \"{时间}_{名称}\" 形式的文件名");
  }
  // Refuses negative numbers and fractions, so the conversion to std::uintmax_t below cannot
  // change the value.
  if (!size.is_number_unsigned()) throw std::runtime_error("\"size\" 应为非负整数");
  if (!digest.is_string() || !lower_hex_digest(digest.get_ref<const std::string&>())) {
    throw std::runtime_error("\"sha256\" 应为 64 位十六进制文本");
  }
  std::string subfolder;
  // The field may be absent, which means the fallback folder itself, but when present it must not
  // be empty.
  if (const auto found = object.find(kSubfolderField); found != object.end()) {
    if (!found->is_string() || !plain_subfolder(found->get_ref<const std::string&>())) {
      throw std::runtime_error("\"subfolder\" 应为备份目录下的相对子目录");
    }
    subfolder = found->get<std::string>();
  }
  return {target.get<std::string>(), file.get<std::string>(), size.get<std::uintmax_t>(), digest.get<std::string>(),
          std::move(subfolder)};
}

fs::path journal_path(const fs::path& folder) { return folder / path_from_utf8(kParkedJournalFile); }

bool climbs(std::string_view text) {
  const std::vector<std::string> components = parse_windows_path(text).components;
  return std::any_of(components.begin(), components.end(), [](const std::string& c) { return c == "." || c == ".."; });
}

}  // namespace

// Delivery and the backlog both visit the folders in this order.
const std::vector<std::string_view>& parking_folders() {
  static const std::vector<std::string_view> folders = {kBackupDirectory, kEmergencyDirectory};
  return folders;
}

std::optional<std::string> parked_target(const DirectoryPlan& plan, const std::optional<std::string>& target) {
  const bool fell_back = plan.kind == DirectoryPlan::Kind::backup || plan.kind == DirectoryPlan::Kind::emergency;
  if (!fell_back || !target) return std::nullopt;
  return target;
}

bool configured_target(std::string_view target, const std::vector<std::string>& configured) {
  if (target.empty()) return false;
  // Judged on the text as given, not on the normalised form. Such a target skips every comparison
  // below except the exact one.
  const bool exact_only = climbs(target);
  const std::string wanted = to_lower(normalize_directory_path(target));
  for (const std::string& folder : configured) {
    if (folder.empty()) continue;
    if (folder == target) return true;
    if (exact_only) continue;
    const std::string base = to_lower(normalize_directory_path(folder));
    if (wanted == base) return true;
    // The added backslash keeps the match on whole components: with base "d:\mail", "d:\mail\2026"
    // lies below it and "d:\mailbox" does not. A drive root already ends with one.
    const std::string below = base.ends_with('\\') ? base : base + '\\';
    if (wanted.starts_with(below) && wanted.size() > below.size()) return true;
  }
  return false;
}

std::string sha256_hex(std::string_view bytes) {
  std::string hex;
  hex.reserve(64);
  // Two digits a byte, zero-padded: 10 becomes "0a". Without the padding the text could fall short
  // of the 64 characters that reading demands.
  for (const unsigned char byte : sha256(bytes)) hex += fmt::format("{:02x}", byte);
  return hex;
}

fs::path parked_file_path(const ParkedEntry& entry) {
  fs::path path;
  // Appends one component at a time, so the journal's backslash never has to be understood as a
  // separator by the path type. An empty subfolder skips the loop and leaves just the file name.
  for (std::size_t start = 0; !entry.subfolder.empty();) {
    const std::size_t end = entry.subfolder.find('\\', start);
    path /=
        path_from_utf8(std::string_view(entry.subfolder).substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return path / path_from_utf8(entry.file);
}

std::string journal_text(const ParkedEntry& entry) {
  Json object = {
      {kTargetField, entry.target}, {kFileField, entry.file}, {kSizeField, entry.size}, {kSha256Field, entry.sha256}};
  // Left out when empty, because reading takes an empty subfolder for damage.
  if (!entry.subfolder.empty()) object[kSubfolderField] = entry.subfolder;
  // Strict: a name that is not UTF-8 fails here rather than being stored
  // as another name.
  return object.dump(-1, ' ', false, Json::error_handler_t::strict);
}

JournalLine read_journal_line(std::size_t number, std::string text) {
  JournalLine line{number, std::move(text), std::nullopt, {}};
  try {
    // `entry` is set only once every check has passed, so a line has either an entry or a damage
    // text.
    line.entry = entry_from(Json::parse(line.text));
  } catch (const std::exception& e) {
    line.damage = e.what();
  }
  return line;
}

std::vector<JournalLine> read_parked_journal(const fs::path& folder) {
  const std::optional<std::string> read = read_regular_file(journal_path(folder), kParkedJournalMaxBytes);
  if (!read) return {};
  const std::string& text = *read;
  std::vector<JournalLine> lines;
  std::size_t number = 0;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    // A last line without a line end still counts; `start` then passes the end of the text and the
    // loop stops.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    lines.push_back(read_journal_line(number, std::move(line)));
  }
  return lines;
}

// Whoever changes an entry must renew its `text` too, since only the text is stored.
void write_parked_journal(const fs::path& folder, const std::vector<JournalLine>& lines) {
  const fs::path path = journal_path(folder);
  if (lines.empty()) {
    // Should a crash undo the removal, the old lines come back and name
    // files already delivered: delivery recognises those.
    if (path_exists(path)) remove_file(path);
    return;
  }
  std::string text;
  for (const JournalLine& line : lines) text += line.text + "\n";
  // The journal is the program's own file: replacing it whole is the point.
  write_file_atomically(path, text, Flush::to_disk, Publish::replacing);
  flush_to_disk({path});
}

void add_parked_entries(const fs::path& folder, const std::vector<ParkedEntry>& entries) {
  std::vector<JournalLine> lines = read_parked_journal(folder);
  bool added = false;
  for (const ParkedEntry& entry : entries) {
    // An entry is known only if all its fields match, so the same file meant for another target
    // gets its own line. Lines pushed by this loop are searched too, which also drops repeats
    // within `entries`. Damaged lines never match.
    const bool known = std::any_of(lines.begin(), lines.end(),
                                   [&](const JournalLine& line) { return line.entry && *line.entry == entry; });
    if (known) continue;
    lines.push_back({lines.empty() ? 1 : lines.back().number + 1, journal_text(entry), entry, {}});
    added = true;
  }
  // With nothing new the journal on disk is left untouched.
  if (added) write_parked_journal(folder, lines);
}

}  // namespace orvane
