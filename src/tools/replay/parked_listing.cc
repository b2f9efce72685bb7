#include "tools/replay/parked_listing.h"

#include <fmt/format.h>

#include "log/visible_text.h"
#include "platform/file_system.h"
#include "platform/path.h"
#include "storage/file_size.h"
#include "storage/parked_journal.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

// How the parked file stands against its line; empty when as recorded.
std::string file_state(const fs::path& path, const ParkedEntry& entry) {
  try {
    const NameLook look = look_at_name(path);
    if (look.state == NameLook::State::absent) return "（暂存文件已不存在）";
    if (look.state != NameLook::State::file || look.size != entry.size) return "（暂存文件的大小与记录不符）";
    return {};
  } catch (const std::exception& e) {
    return fmt::format("（无法查看暂存文件: {}）", visible_text(e.what()));
  }
}

}  // namespace

ParkedListing list_parked(const fs::path& work) {
  ParkedListing listing;
  std::size_t total = 0;
  for (const std::string_view name : parking_folders()) {
    const fs::path folder = work / path_from_utf8(name);
    std::vector<JournalLine> lines;
    try {
      lines = read_parked_journal(folder);
    } catch (const std::exception& e) {
      listing.text += fmt::format("{}: 无法读取暂存记录 {}: {}\n", name, kParkedJournalFile, visible_text(e.what()));
      listing.unreadable = true;
      continue;
    }
    if (lines.empty()) continue;
    std::string entries;
    std::size_t count = 0;
    for (const JournalLine& line : lines) {
      if (!line.entry) {
        entries += fmt::format("  暂存记录第 {} 行无法读取: {}\n", line.number, visible_text(line.damage));
        continue;
      }
      ++count;
      const ParkedEntry& entry = *line.entry;
      // The journal is anyone's to edit: an escape sequence in it must not
      // reach the terminal.
      entries += fmt::format("  {}  {}  -> {}{}\n", visible_text(entry.file), format_file_size(entry.size),
                             visible_text(entry.target), file_state(folder / path_from_utf8(entry.file), entry));
    }
    listing.text += fmt::format("{}: {} 个暂存的附件\n{}", name, count, entries);
    total += count;
  }
  if (total == 0 && listing.text.empty()) listing.text = "没有暂存的附件\n";
  return listing;
}

}  // namespace orvane
