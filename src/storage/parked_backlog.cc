/*
 * Sums up the waiting attachments per target by going through the journal of each fallback folder
 * in turn. Readable lines feed one shared list, so a target found in both folders gets one entry
 * whose count and earliest time cover both.
 */
#include "storage/parked_backlog.h"

#include <algorithm>
#include <exception>
#include <system_error>

#include "platform/path.h"
#include "storage/parked_journal.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

// A parked file's last write is when it was parked: the program writes it
// once and nothing else touches it.
std::optional<std::chrono::sys_seconds> parked_at(const fs::path& file) {
  std::error_code error;
  // Judges the name itself, not what a link there points to, so a link yields nullopt just as a
  // missing file does.
  if (!fs::is_regular_file(fs::symlink_status(file, error)) || error) return std::nullopt;
  const fs::file_time_type written = fs::last_write_time(file, error);
  if (error) return std::nullopt;
  return std::chrono::floor<std::chrono::seconds>(std::chrono::file_clock::to_sys(written));
}

}  // namespace

std::vector<ParkedBacklog> parked_backlog(const fs::path& work) {
  std::vector<ParkedBacklog> backlog;
  for (const std::string_view name : parking_folders()) {
    const fs::path folder = work / path_from_utf8(name);
    std::vector<JournalLine> lines;
    try {
      lines = read_parked_journal(folder);
    } catch (const std::exception&) {
      continue;
    }
    for (const JournalLine& line : lines) {
      if (!line.entry) continue;
      // Targets are compared as exact text, so two spellings of one folder give two entries.
      auto it = std::find_if(backlog.begin(), backlog.end(),
                             [&](const ParkedBacklog& b) { return b.target == line.entry->target; });
      if (it == backlog.end()) it = backlog.insert(backlog.end(), ParkedBacklog{line.entry->target, 0, std::nullopt});
      ++it->files;
      const std::optional<std::chrono::sys_seconds> when = parked_at(folder / path_from_utf8(line.entry->file));
      // A line without a time still counts in `files`. Times of 10:00, 09:00 and 11:00 leave
      // 09:00.
      if (when && (!it->oldest || *when < *it->oldest)) it->oldest = when;
    }
  }
  return backlog;
}

}  // namespace orvane
