/*
 * Checks that plan_save_directory foretells, without changing the disk, which directory
 * ensure_directory_exists will use. Each row prepares a working directory and a test share, plans,
 * and compares both trees with snapshots; only then does it run the real preparation, which may
 * create folders, and compare the two choices. The rows also fix the order of fallbacks: an
 * unusable share gives way to the backup folder and then to the emergency folder, while an
 * unusable local folder or a missing target goes straight to the emergency folder.
 */
#include "storage/folder_choice.h"

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "platform/path.h"
#include "storage/storage_fixture.h"
#include "support/log_capture.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using test_support::ScopedWorkingDirectory;
using test_support::TestShare;

// Every path below `root` with its kind, to show that planning changed
// nothing.
std::set<std::string> tree(const fs::path& root) {
  std::set<std::string> entries;
  // Without throwing: under Wine a prepared share's folder can end the walk
  // early, at the same place each time.
  std::error_code ec;
  // A root that cannot be opened sets ec at once and yields an empty set, so snapshots can be
  // compared even where there is no folder to walk.
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    // Folders get a trailing slash, so a file replaced by a folder of the same name changes the
    // set from "a" to "a/". File contents are not compared.
    entries.insert(path_to_utf8(fs::relative(it->path(), root)) + (it->is_directory() ? "/" : ""));
  }
  return entries;
}

// Members are built in this order and destroyed in reverse, so the share is set up and taken down
// while the temporary working directory is in place.
struct Scene {
  ScopedWorkingDirectory cwd;
  TestShare share;
  explicit Scene(TestShare::State state) : share(state) {}
};

// The plan must name the directory that ensure_directory_exists then really
// uses, for every way a share or folder can be usable or not, and leave the
// disk as it was.
TEST(PlanSaveDirectory, AgreesWithTheRealPreparationAndTouchesNothing) {
  using Kind = DirectoryPlan::Kind;
  struct Case {
    const char* name;
    TestShare::State share_state;
    std::function<void(Scene&)> arrange;
    // A function and not a string, because the UNC path comes from the share, which exists only
    // once the row's Scene is built.
    std::function<std::optional<std::string>(const Scene&)> target;
    Kind kind;
    // This speaks of the directory chosen, reachable of the target asked for. With the share
    // missing and attachments_backup already there, exists is true and reachable false.
    bool exists;
    bool reachable;
  };
  const auto unc = [](std::string rest) {
    // The inner function keeps its own copy of rest, since it is called after the outer one has
    // returned.
    return [rest](const Scene& s) -> std::optional<std::string> { return s.share.unc(rest); };
  };
  const auto text = [](std::string value) {
    return [value](const Scene&) -> std::optional<std::string> { return value; };
  };
  const auto nothing = [](Scene&) {};
  // The spelling decides the route: two leading backslashes make a network target, while
  // //server/share counts as a local folder and so skips the backup folder when it cannot be
  // reached. Unusable is not the same as unreachable: a share path that names a file gives the
  // backup folder with reachable still true.
  const Case cases[] = {
      {"existing share folder", TestShare::State::reachable,
       [](Scene& s) { fs::create_directories(s.share.folder() / path_from_utf8("发票")); }, unc("发票"), Kind::network,
       true, true},
      {"missing folder on a reachable share", TestShare::State::reachable, nothing, unc("a\\b"), Kind::network, false,
       true},
      {"share missing", TestShare::State::missing, nothing, unc("dir"), Kind::backup, false, false},
      {"file where the share should be", TestShare::State::file_in_the_way, nothing, unc("dir"), Kind::backup, false,
       false},
      {"share path naming a file", TestShare::State::reachable,
       [](Scene& s) { test_support::write_file(s.share.folder() / "report.txt", "x"); }, unc("report.txt"),
       Kind::backup, false, true},
      {"file on the way below the share", TestShare::State::reachable,
       [](Scene& s) { test_support::write_file(s.share.folder() / "a", "x"); }, unc("a\\b"), Kind::backup, false, true},
      {"folder named like a probe file", TestShare::State::reachable,
       [](Scene& s) { fs::create_directories(s.share.folder() / "test_write.tmp"); }, unc(""), Kind::network, true,
       true},
      {"backup folder already there", TestShare::State::missing,
       [](Scene& s) { fs::create_directories(s.cwd / "attachments_backup"); }, unc("dir"), Kind::backup, true, false},
      {"backup blocked by a file", TestShare::State::missing,
       [](Scene& s) { test_support::write_file(s.cwd / "attachments_backup", "x"); }, unc("dir"), Kind::emergency,
       false, false},
      {"malformed share text", TestShare::State::reachable, nothing, text("\\\\\\x"), Kind::backup, false, false},
      {"relative folder to create", TestShare::State::reachable, nothing, text("filed\\in"), Kind::local, false, true},
      {"relative folder already there", TestShare::State::reachable,
       [](Scene& s) { fs::create_directories(s.cwd / "filed" / "in"); }, text("filed/in"), Kind::local, true, true},
      {"working directory", TestShare::State::reachable, nothing, text(""), Kind::local, true, true},
      {"file in the way of a local folder", TestShare::State::reachable,
       [](Scene& s) { test_support::write_file(s.cwd / "blocker", "x"); }, text("blocker\\below"), Kind::emergency,
       false, true},
      {"forward-slash share is a local path", TestShare::State::reachable, nothing,
       [](const Scene& s) -> std::optional<std::string> { return "//" + s.share.server() + "/share/new"; }, Kind::local,
       false, true},
      {"unreachable forward-slash share", TestShare::State::missing, nothing,
       [](const Scene& s) -> std::optional<std::string> { return "//" + s.share.server() + "/share/new"; },
       Kind::emergency, false, false},
      {"no target", TestShare::State::reachable, nothing,
       [](const Scene&) -> std::optional<std::string> { return std::nullopt; }, Kind::emergency, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene(c.share_state);
    c.arrange(scene);
    const std::optional<std::string> target = c.target(scene);
    // Taken after arrange, so the row's own files are in the snapshot and only changes made by
    // planning can show.
    const std::set<std::string> work_before = tree(scene.cwd.path());
    const std::set<std::string> share_before = tree(scene.share.server_folder());

    const DirectoryPlan plan = plan_save_directory(target);
    EXPECT_EQ(tree(scene.cwd.path()), work_before);
    EXPECT_EQ(tree(scene.share.server_folder()), share_before);
    EXPECT_EQ(plan.kind, c.kind);
    EXPECT_EQ(plan.exists, c.exists);
    EXPECT_EQ(plan.target_reachable, c.reachable);
    // A reason is given exactly when the plan falls back, that is, for the backup and emergency
    // kinds.
    EXPECT_EQ(plan.fallback_reason.empty(), c.kind == Kind::local || c.kind == Kind::network);

    test_support::LogCapture log;  // keeps the real preparation's lines out of the way
    const SaveDirectory used = ensure_directory_exists(target);
    EXPECT_EQ(plan.directory.text(), used.text());
    EXPECT_EQ(plan.directory.is_network(), used.is_network());
  }
}

TEST(PlanSaveDirectory, BothFallbacksBlockedFailsLikeTheRealPreparation) {
  ScopedWorkingDirectory cwd;
  TestShare share(TestShare::State::missing);
  // Plain files under both fallback names keep folders from being created there, so neither a
  // missing share nor a missing target has anywhere left to go.
  test_support::write_file(cwd / "attachments_backup", "x");
  test_support::write_file(cwd / "attachments_emergency", "x");
  EXPECT_THROW(plan_save_directory(share.unc("dir")), std::runtime_error);
  EXPECT_THROW(plan_save_directory(std::nullopt), std::runtime_error);
  test_support::LogCapture log;
  // Any standard exception will do for the real preparation, while the plan above has to throw a
  // runtime_error.
  EXPECT_THROW(ensure_directory_exists(share.unc("dir")), std::exception);
}

}  // namespace
}  // namespace orvane
