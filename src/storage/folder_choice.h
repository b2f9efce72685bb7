#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "storage/save_directory.h"

// Which folder a message's attachments go to: the configured local folder or
// share, or a fallback in the working directory when that cannot be used.
// The choice is made once and carried out either by real steps (a run) or
// by steps that only look (a dry run, the connection check).
namespace orvane {

// The fallback folders, in the working directory: for a share that cannot
// be used, and for a folder that cannot be made.
inline constexpr std::string_view kBackupDirectory = "attachments_backup";
inline constexpr std::string_view kEmergencyDirectory = "attachments_emergency";

// Where a message's attachments go, as chosen by choose_save_directory.
struct DirectoryPlan {
  enum class Kind {
    local,      // the configured local folder
    network,    // the configured share folder
    backup,     // attachments_backup, for a share that cannot be used
    emergency,  // attachments_emergency, for a local folder that cannot be made
  };
  Kind kind;
  // The directory, in the text form that the log shows.
  SaveDirectory directory;
  // The directory was already there before the choice; otherwise it was (or
  // would be) created.
  bool exists;
  // The share or drive of the configured target can be reached (true for
  // relative and rooted paths, false when no target was configured).
  bool target_reachable;
  // Why the choice fell back from the target; empty when it did not.
  std::string fallback_reason;
};

// The file-system steps behind the choice of a save directory. A run takes
// them; a dry run only looks whether they would work. A step that cannot be
// taken throws with the reason.
class DirectorySteps {
 public:
  virtual ~DirectorySteps() = default;
  // The share `text` is about to be used.
  virtual void open_share(std::string_view text) = 0;
  // Makes the folder `text` with its parents, never the share or drive it
  // lies on. Returns whether the folder was there already.
  virtual bool create_directories(std::string_view text) = 0;
  // Shows that files can be written to the share folder.
  virtual void probe_share(const NetworkPath& share) = 0;
  // Makes the fallback folder `name` in the working directory, one level;
  // `reason` says why it is needed. Returns whether it was there already.
  virtual bool create_fallback(std::string_view name, const std::string& reason) = 0;
  // A line of the run's account of its steps.
  virtual void note(std::string_view line) = 0;
  // A line telling of a step that failed or of a fallback.
  virtual void note_failure(std::string_view line) { note(line); }
};

// The one choice of a save directory for `target`. A target that opens with
// "\\" is a network share: it is created when missing and probed; when either
// fails, "attachments_backup" in the working directory is used instead. Any
// other target (and none) is a local path created with its parents; when that
// or the backup cannot be made, "attachments_emergency" is used. Throws when
// not even the emergency folder can be made. `subfolder`, a relative folder
// that `target` already ends with (a rule's subfolder), is kept below a
// fallback folder too, so that a month's files stay together wherever they
// land.
DirectoryPlan choose_save_directory(const std::optional<std::string>& target, DirectorySteps& steps,
                                    std::string_view subfolder = {});

// The fallback folder `kind` (backup or emergency) as a relative path of
// the working directory: "attachments_backup".
std::string_view fallback_folder_name(DirectoryPlan::Kind kind);

// choose_save_directory without creating, writing or removing anything: a
// share's write probe is not tried, so a share that refuses writes is planned
// as usable. Logs nothing. Throws std::runtime_error when not even the
// emergency folder could be made.
DirectoryPlan plan_save_directory(const std::optional<std::string>& target, std::string_view subfolder = {});

// plan_save_directory, except that a share folder that is there gets the
// write probe (a file of a new random name written and removed): what a run would find,
// with nothing left behind. Logs nothing.
DirectoryPlan check_save_directory(const std::optional<std::string>& target);

// Throws, naming the share or drive, when the volume of `text` cannot be
// reached; creating a folder never creates its share or drive, since on a
// POSIX host that would hide the share behind a local folder.
void require_reachable_volume(std::string_view text);

// choose_save_directory with its steps really taken, each logged: the
// directory exists when this returns. With `log_share_login` (a run with a
// usable configuration), the share log-in step is logged too. Throws only
// when not even the emergency directory can be made.
DirectoryPlan make_save_directory(const std::optional<std::string>& target, bool log_share_login = false,
                                  std::string_view subfolder = {});

// The folder `target` made ready as make_save_directory makes it (created
// with its parents; a share also probed), but logging nothing and never
// falling back: throws std::runtime_error with the reason when the target
// cannot be used.
SaveDirectory make_target_directory(const std::string& target);

// make_save_directory's directory.
SaveDirectory ensure_directory_exists(const std::optional<std::string>& target, bool log_share_login = false);

// Logs that share log-in is no longer done here and returns true: the
// account that runs the program must have access to the share.
bool authenticate_network_path(std::string_view path);

}  // namespace orvane
