#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/folder_choice.h"

// Attachments that went to a fallback folder because their target could not
// be used are "parked" there. Each fallback folder keeps a journal beside
// them, one JSON object a line, saying where each should have gone, so that
// a later pass can deliver it once the target is back.
namespace orvane {

// The journal's name inside a fallback folder.
inline constexpr std::string_view kParkedJournalFile = "parked.jsonl";

// The largest journal read: about a million parked attachments. Anyone who
// can write the fallback folder can write the journal, and a larger one is
// no backlog this program left.
inline constexpr std::uintmax_t kParkedJournalMaxBytes = std::uintmax_t{256} << 20;

// The fallback folders that may hold parked attachments, relative to the
// working directory.
const std::vector<std::string_view>& parking_folders();

// One parked attachment.
struct ParkedEntry {
  // The folder it should have gone to, as the rule or mapping gave it after
  // normalisation (the text the save directory was chosen for).
  std::string target;
  // Its name in the fallback folder: "{stamp}_{name}", numbered if need be.
  std::string file;
  std::uintmax_t size = 0;
  // SHA-256 of its bytes, lower-case hex.
  std::string sha256;
  // The folder below the fallback folder that holds `file` (a rule's
  // subfolder, "2026\\12"); "" when it lies in the fallback folder itself.
  // `target` ends with it already.
  std::string subfolder;

  friend bool operator==(const ParkedEntry&, const ParkedEntry&) = default;
};

// One line of a journal as read. A damaged line is kept as it stands, so that
// nothing it may still say is forgotten.
struct JournalLine {
  std::size_t number = 0;  // from 1
  std::string text;
  std::optional<ParkedEntry> entry;  // nullopt when the line is damaged
  std::string damage;                // why it could not be read
};

// The target whose attachments a fallback `plan` parks: the target when the
// plan fell back from it (a share that could not be used, a folder that could
// not be made); nullopt when it did not, or when there was no target at all,
// since such an attachment has nowhere else to go.
std::optional<std::string> parked_target(const DirectoryPlan& plan, const std::optional<std::string>& target);

// Whether the journal's `target` is a folder the configuration can produce:
// one of `configured` (the rules' directories and the content mapping's, as
// the run reads them), or a folder below one, compared after the same
// normalisation and ignoring letter case as Windows does. A target that
// climbs with ".." or "." must be a configured text exactly. The journal is
// a file anyone with access to the fallback folder can edit; delivery goes
// nowhere else.
bool configured_target(std::string_view target, const std::vector<std::string>& configured);

// SHA-256 of `bytes` in lower-case hex.
std::string sha256_hex(std::string_view bytes);

// Where the parked file of `entry` lies, relative to its fallback folder.
std::filesystem::path parked_file_path(const ParkedEntry& entry);

// The journal line of `entry`, without its line end.
std::string journal_text(const ParkedEntry& entry);

// Reads one stored line. A line that is not such an object, lacks a field,
// has one of the wrong type, or names a file that is not "{stamp}_{name}"
// in the folder (the stamp "YYYYMMDD_HHMMSS" in digits) is damaged, and so
// is a subfolder that is not a plain relative folder (no drive, root, empty,
// "." or ".." component).
JournalLine read_journal_line(std::size_t number, std::string text);

// The lines of the journal in `folder`, blank ones left out; none when there
// is no journal. Throws std::system_error when it cannot be read, or when
// anything but a plain file of at most kParkedJournalMaxBytes is at its name
// (a pipe there is refused at once, a link never followed).
std::vector<JournalLine> read_parked_journal(const std::filesystem::path& folder);

// Replaces the journal in `folder` by `lines` as one step, on the disk when
// this returns: a crash leaves the old journal or the new one, never a part.
// No lines: the journal is removed. Throws std::system_error.
void write_parked_journal(const std::filesystem::path& folder, const std::vector<JournalLine>& lines);

// Adds `entries` to the journal in `folder` (see write_parked_journal); an
// entry that is there already (the same attachment parked again by a retry
// of its message) is not added twice. Throws std::system_error.
void add_parked_entries(const std::filesystem::path& folder, const std::vector<ParkedEntry>& entries);

}  // namespace orvane
