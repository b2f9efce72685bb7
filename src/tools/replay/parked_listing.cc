#include "tools/replay/parked_listing.h"

#include <fmt/format.h>

#include "log/visible_text.h"
#include "platform/file_system.h"
#include "platform/path.h"
#include "storage/file_size.h"
#include "storage/folder_choice.h"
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
  // Started from another folder than the task's "起始于", the listing would
  // speak of the wrong place without saying which.
  std::string folder_text = path_to_utf8(work);
  try {
    folder_text = path_to_utf8(fs::absolute(work));
  } catch (const std::exception&) {
    // Shown as given.
  }
  const std::string heading = fmt::format("工作文件夹: {}\n", visible_text(folder_text));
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
      const std::string file = entry.subfolder.empty() ? entry.file : entry.subfolder + "\\" + entry.file;
      entries += fmt::format("  {}  {}  -> {}{}\n", visible_text(file), format_file_size(entry.size),
                             visible_text(entry.target), file_state(folder / parked_file_path(entry), entry));
    }
    listing.text += fmt::format("{}: {} 个暂存的附件\n{}", name, count, entries);
    total += count;
  }
  if (total == 0 && listing.text.empty()) {
    listing.text = fmt::format(
        "没有暂存的附件（这个文件夹中的 {} 和 {} 里都没有暂存记录；计划任务的“起始于”是别的文件夹时，"
        "请写成 orvane-replay --list-parked 那个文件夹）\n",
        kBackupDirectory, kEmergencyDirectory);
  }
  listing.text = heading + listing.text;
  return listing;
}

}  // namespace orvane
