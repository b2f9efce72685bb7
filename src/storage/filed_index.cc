#include "storage/filed_index.h"

#include <algorithm>
#include <stdexcept>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "log/run_log.h"
#include "platform/file_system.h"
#include "platform/file_write.h"
#include "platform/path.h"
#include "storage/parked_journal.h"
#include "text/unicode.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

constexpr std::string_view kTargetField = "target";
constexpr std::string_view kFileField = "file";
constexpr std::string_view kSizeField = "size";
constexpr std::string_view kModifiedField = "modified";
constexpr std::string_view kSha256Field = "sha256";

// The index is a file anyone with access to the working folder can edit:
// a name is looked at in the folder and shown in the log, so it must stay
// a name in that folder.
bool plain_file_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

bool lower_hex_digest(std::string_view text) {
  return text.size() == 64 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

const Json& field(const Json& object, std::string_view name) {
  const auto found = object.find(name);
  if (found == object.end()) throw std::runtime_error(fmt::format("缺少 \"{}\"", name));
  return *found;
}

FiledEntry entry_from(const Json& object) {
  if (!object.is_object()) throw std::runtime_error("不是 JSON 对象");
  const Json& file = field(object, kFileField);
  const Json& size = field(object, kSizeField);
  const Json& modified = field(object, kModifiedField);
  const Json& digest = field(object, kSha256Field);
  if (!file.is_string() || !plain_file_name(file.get_ref<const std::string&>())) {
    throw std::runtime_error("\"file\" 应为文件夹中的文件名");
  }
  if (!size.is_number_unsigned()) throw std::runtime_error("\"size\" 应为非负整数");
  if (!modified.is_number_integer()) throw std::runtime_error("\"modified\" 应为整数");
  if (!digest.is_string() || !lower_hex_digest(digest.get_ref<const std::string&>())) {
    throw std::runtime_error("\"sha256\" 应为 64 位十六进制文本");
  }
  return {file.get<std::string>(), size.get<std::uintmax_t>(), modified.get<std::int64_t>(), digest.get<std::string>()};
}

// The entries of the index text of `directory_text`; throws
// std::runtime_error naming the first line that cannot be read.
std::vector<FiledEntry> read_entries(const std::string& text, std::string_view directory_text) {
  std::vector<FiledEntry> entries;
  std::size_t number = 0;
  bool named = false;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    start = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
    try {
      const Json object = Json::parse(line);
      if (!named) {
        // The first line names the folder: an index of another folder (or
        // a file put here by hand) must not speak for this one.
        const Json& target = field(object, kTargetField);
        if (!target.is_string() || target.get_ref<const std::string&>() != directory_text) {
          throw std::runtime_error("属于另一个目录");
        }
        named = true;
        continue;
      }
      entries.push_back(entry_from(object));
    } catch (const std::exception& e) {
      throw std::runtime_error(fmt::format("第 {} 行无法读取: {}", number, e.what()));
    }
  }
  return entries;
}

std::string index_text(std::string_view directory_text, const std::vector<FiledEntry>& entries) {
  // Strict: a name that is not UTF-8 fails here rather than being stored as
  // another name.
  constexpr auto kStrict = Json::error_handler_t::strict;
  std::string text = Json{{kTargetField, directory_text}}.dump(-1, ' ', false, kStrict) + "\n";
  for (const FiledEntry& entry : entries) {
    const Json object = {{kFileField, entry.file},
                         {kSizeField, entry.size},
                         {kModifiedField, entry.modified},
                         {kSha256Field, entry.sha256}};
    text += object.dump(-1, ' ', false, kStrict) + "\n";
  }
  return text;
}

}  // namespace

fs::path FiledIndex::file_for(std::string_view directory_text) {
  // Windows compares folder names without regard to case: "D:\归档" and
  // "d:\归档" share one index.
  const std::string name = sha256_hex(to_lower(directory_text)).substr(0, 32) + ".jsonl";
  return path_from_utf8(kFiledIndexFolder) / path_from_utf8(name);
}

FiledIndex FiledIndex::open(const SaveDirectory& directory) {
  FiledIndex index;
  index.directory_ = directory;
  index.file_ = file_for(directory.text());
  try {
    if (const std::optional<std::string> text = read_regular_file(index.file_, kFiledIndexMaxBytes)) {
      index.entries_ = read_entries(*text, directory.text());
    }
  } catch (const std::exception& e) {
    // Only a memory: without it an attachment may be filed twice, never lost.
    log_failure(fmt::format("查重记录 {} 无法使用，重新开始记录: {}", path_to_utf8(index.file_), e.what()));
    index.entries_.clear();
    index.changed_ = true;
  }
  return index;
}

std::optional<std::string> FiledIndex::earlier_file(std::string_view sha256, std::uintmax_t size) {
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->sha256 != sha256 || it->size != size) {
      ++it;
      continue;
    }
    NameLook look;
    try {
      look = look_at_name(directory_.join(it->file).file_system_path());
    } catch (const std::exception&) {
      // Unsure whether it is still there: file the attachment again.
      return std::nullopt;
    }
    if (look.state == NameLook::State::file && look.size == it->size && look.modified == it->modified) {
      return it->file;
    }
    // Deleted, replaced or edited by someone: it no longer holds these bytes
    // for certain, and the attachment is filed again.
    it = entries_.erase(it);
    changed_ = true;
  }
  return std::nullopt;
}

void FiledIndex::record(std::string_view file, std::string_view sha256) {
  NameLook look;
  try {
    look = look_at_name(directory_.join(file).file_system_path());
  } catch (const std::exception&) {
    return;
  }
  if (look.state != NameLook::State::file) return;
  // The same name written again (the same bytes over themselves) is one file.
  std::erase_if(entries_, [&](const FiledEntry& entry) { return entry.file == file; });
  entries_.push_back({std::string(file), look.size, look.modified, std::string(sha256)});
  if (entries_.size() > kFiledIndexCap) {
    entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(entries_.size() - kFiledIndexCap));
  }
  changed_ = true;
}

void FiledIndex::save() {
  if (!changed_) return;
  try {
    make_directory(path_from_utf8(kFiledIndexFolder));
    write_file_atomically(file_, index_text(directory_.text(), entries_), Flush::by_system, Publish::replacing);
    changed_ = false;
  } catch (const std::exception& e) {
    log_failure(fmt::format("无法更新查重记录 {}: {}", path_to_utf8(file_), e.what()));
  }
}

}  // namespace orvane
