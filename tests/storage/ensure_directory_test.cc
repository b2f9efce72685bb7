/*
 * Checks which folder is chosen for a configured target, which log lines the choice leaves and
 * what it changes on disk. The fallback folders are relative names, so a test that may reach them
 * first enters a ScopedWorkingDirectory of its own. The share or blocking files are set up next,
 * and the LogCapture is opened just before the call, so that its lines can be compared as a full,
 * ordered list. A backslash share target that fails goes to the backup folder, then to the
 * emergency folder, then to an exception; a local or absent target goes straight to the emergency
 * folder. make_target_directory is held to the opposite rule: it throws and falls back to nothing.
 */
#include "storage/folder_choice.h"

#include <atomic>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/file_system.h"
#include "platform/path.h"
#include "storage/storage_fixture.h"
#include "support/file_step_fault.h"
#include "support/log_capture.h"
#include "support/log_lines.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using test_support::LineMatchers;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using test_support::operator+;
using test_support::ScopedWorkingDirectory;
using test_support::share_steps;
using test_support::TestShare;

// A run with a usable configuration logs the share log-in step.
constexpr bool kLogShareLogin = true;

// The list of lines is compared whole, so a creation line for a folder that already exists would
// fail this test as surely as a missing probe line.
TEST(EnsureDirectoryExists, ExistingShareDirectoryIsProbed) {
  ScopedWorkingDirectory cwd;
  TestShare share;
  // The name goes through path_from_utf8 because Windows would read a narrow string in the active
  // code page and make a differently named folder.
  fs::create_directories(share.folder() / path_from_utf8("发票"));
  test_support::LogCapture log;
  const SaveDirectory directory = ensure_directory_exists(share.unc("发票"), kLogShareLogin);
  EXPECT_TRUE(directory.is_network());
  EXPECT_EQ(directory.text(), share.unc("发票"));
  // share_steps supplies the lines expected before the outcome is known; what follows them is the
  // part that differs from test to test.
  EXPECT_THAT(log.lines(),
              ElementsAreArray(share_steps(share.unc("发票")) + LineMatchers{"网络路径可写: " + share.unc("发票")}));
  // The probe leaves nothing behind.
  EXPECT_TRUE(fs::is_empty(share.folder() / path_from_utf8("发票")));
  // The backup folder is made only when it is needed, so a usable share must not leave even an
  // empty one behind.
  EXPECT_FALSE(fs::exists(cwd / "attachments_backup"));
}

// A folder that had to be created is still probed: the writable line comes after the created line.
TEST(EnsureDirectoryExists, MissingShareDirectoryIsCreated) {
  ScopedWorkingDirectory cwd;
  TestShare share;
  // Neither level exists yet, so making only the last one would fail; the whole chain below the
  // share has to be created.
  const std::string target = share.unc("a\\b");
  test_support::LogCapture log;
  const SaveDirectory directory = ensure_directory_exists(target, kLogShareLogin);
  EXPECT_TRUE(directory.is_network());
  EXPECT_EQ(directory.text(), target);
  EXPECT_THAT(log.lines(), ElementsAreArray(share_steps(target) + LineMatchers{"网络路径不存在，尝试创建...",
                                                                               "网络路径创建成功: " + target,
                                                                               "网络路径可写: " + target}));
  // Looks through the share's own folder on the host, so the check does not rest on the returned
  // text.
  EXPECT_TRUE(fs::is_directory(share.folder() / "a" / "b"));
}

// When creation fails, the probe is skipped: the expected lines go from the failed creation
// straight to the fallback.
TEST(EnsureDirectoryExists, UnusableShareFallsBackToBackup) {
  struct Case {
    const char* name;
    TestShare::State state;
  };
  const Case cases[] = {{"share missing", TestShare::State::missing},
                        {"a file where the share folder should be", TestShare::State::file_in_the_way}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each case, as the first one leaves an attachments_backup folder that would
    // hide a failure to create it in the second.
    ScopedWorkingDirectory cwd;
    TestShare share(c.state);
    const std::string target = share.unc("dir");
    test_support::LogCapture log;
    const SaveDirectory directory = ensure_directory_exists(target, kLogShareLogin);
    EXPECT_FALSE(directory.is_network());
    EXPECT_EQ(directory.text(), "attachments_backup");
    // The text form joins with a backslash on every host, because it is Windows path text and not
    // a native path.
    EXPECT_EQ(directory.join("x.pdf").text(), "attachments_backup\\x.pdf");
    // The system words the reason for the failure, so only the start of that line is fixed.
    EXPECT_THAT(log.lines(),
                ElementsAreArray(share_steps(target) +
                                 LineMatchers{"网络路径不存在，尝试创建...", StartsWith("创建网络路径失败: "),
                                              "回退到本地备份目录: " + cwd.absolute("attachments_backup")}));
    EXPECT_TRUE(fs::is_directory(cwd / "attachments_backup"));
    // Nothing creates a share, just as Windows cannot.
    EXPECT_EQ(fs::is_directory(share.folder()), false);
  }
}

// The folder exists but cannot be written, which only the probe can find out; hence no creation
// lines before the fallback.
TEST(EnsureDirectoryExists, ProbeThatCannotBeWrittenFallsBackToBackup) {
  ScopedWorkingDirectory cwd;
  TestShare share;
  // Refuses the stage step alone; an empty error_code lets any other step go ahead. The fault
  // stays in force until the test ends, so choosing the backup folder must succeed without a
  // staged write.
  const test_support::ScopedFileStepFault refused([](FileStep step, const fs::path&) {
    return step == FileStep::stage ? std::make_error_code(std::errc::read_only_file_system) : std::error_code();
  });
  test_support::LogCapture log;
  const SaveDirectory directory = ensure_directory_exists(share.unc(), kLogShareLogin);
  EXPECT_EQ(directory.text(), "attachments_backup");
  EXPECT_THAT(log.lines(), ElementsAreArray(share_steps(share.unc()) +
                                            LineMatchers{StartsWith("网络路径写入测试失败: "),
                                                         "回退到本地备份目录: " + cwd.absolute("attachments_backup")}));
}

// The path exists, so no creation is tried, and the mistake shows only when the probe is written
// below a file.
TEST(EnsureDirectoryExists, ShareTextNamingAFileFailsAtTheProbe) {
  ScopedWorkingDirectory cwd;
  TestShare share;
  test_support::write_file(share.folder() / "report.txt", "a file");
  test_support::LogCapture log;
  const SaveDirectory directory = ensure_directory_exists(share.unc("report.txt"), kLogShareLogin);
  EXPECT_EQ(directory.text(), "attachments_backup");
  EXPECT_THAT(log.lines(), ElementsAreArray(share_steps(share.unc("report.txt")) +
                                            LineMatchers{StartsWith("网络路径写入测试失败: "),
                                                         "回退到本地备份目录: " + cwd.absolute("attachments_backup")}));
  // The failed probe must not have replaced or cut short the file that the target names.
  EXPECT_EQ(test_support::read_file(share.folder() / "report.txt"), "a file");
}

// The probe files left in `folder`. The share of the Windows tests is one
// folder for every test, so other tests' files may stand beside them.
std::vector<std::string> probe_leftovers(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    const std::string name = path_to_utf8(entry.path().filename());
    // The prefix tells probes from users' files, so a change of the probe's name must be made here
    // too, or the callers' checks for leftovers would pass without looking at anything.
    if (name.starts_with(".orvane-")) names.push_back(name);
  }
  return names;
}

// The probe's name is its own: a user's file of any name, the probe name of
// earlier versions included, stays as it was.
TEST(EnsureDirectoryExists, UsersFilesInTheShareAreLeftAlone) {
  ScopedWorkingDirectory cwd;
  TestShare share;
  test_support::write_file(share.folder() / "test_write.tmp", "a user's notes");
  // The trailing backslash must survive in the returned text, which is compared with the
  // configured text as it was written.
  const SaveDirectory directory = ensure_directory_exists(share.unc() + "\\");
  EXPECT_EQ(directory.text(), share.unc() + "\\");
  EXPECT_EQ(test_support::read_file(share.folder() / "test_write.tmp"), "a user's notes");
  EXPECT_THAT(probe_leftovers(share.folder()), IsEmpty());
}

// Two passes (or a pass and a connection check) probing one folder at the
// same moment must not take each other's probe for their own.
TEST(EnsureDirectoryExists, ProbersOfOneFolderNeverFailEachOther) {
  ScopedWorkingDirectory cwd;
  TestShare share;
  // Four threads with 2000 probes each give 8000 probes of one folder, enough to make overlaps
  // likely; a clash depends on timing and might not show in a few rounds.
  constexpr int kProbers = 4;
  constexpr int kProbes = 2000;
  // Atomic because the probers add to it at the same time.
  std::atomic<int> refused = 0;
  const auto prober = [&] {
    for (int i = 0; i < kProbes; ++i) {
      // Any kind other than network means that the share was turned down, which here could only
      // come from another prober.
      if (check_save_directory(share.unc()).kind != DirectoryPlan::Kind::network) ++refused;
    }
  };
  std::vector<std::thread> probers;
  for (int i = 0; i < kProbers; ++i) probers.emplace_back(prober);
  // The probers must have ended before the folder is listed, since a probe still in progress would
  // count as a leftover.
  for (std::thread& t : probers) t.join();
  EXPECT_EQ(refused, 0);
  EXPECT_THAT(probe_leftovers(share.folder()), IsEmpty());
}

TEST(EnsureDirectoryExists, BlockedBackupFallsBackToEmergency) {
  ScopedWorkingDirectory cwd;
  TestShare share(TestShare::State::missing);
  // A file of that name keeps the folder from being created, on any host and whatever rights the
  // tests run with.
  test_support::write_file(cwd / "attachments_backup", "a file in the way");
  test_support::LogCapture log;
  const SaveDirectory directory = ensure_directory_exists(share.unc("dir"), kLogShareLogin);
  EXPECT_FALSE(directory.is_network());
  EXPECT_EQ(directory.text(), "attachments_emergency");
  // The backup line is absent: it is logged for a backup folder that can be used, and here the
  // failed creation is logged in its place.
  EXPECT_THAT(log.lines(),
              ElementsAreArray(share_steps(share.unc("dir")) +
                               LineMatchers{"网络路径不存在，尝试创建...", StartsWith("创建网络路径失败: "),
                                            StartsWith("创建目录失败: "),
                                            "使用紧急备份目录: " + cwd.absolute("attachments_emergency")}));
  EXPECT_TRUE(fs::is_directory(cwd / "attachments_emergency"));
}

// The emergency folder is the last resort, so its failure has to reach the caller instead of
// yielding a folder that does not exist.
TEST(EnsureDirectoryExists, BothFallbacksBlockedLetsTheFailureThrough) {
  ScopedWorkingDirectory cwd;
  TestShare share(TestShare::State::missing);
  test_support::write_file(cwd / "attachments_backup", "a file in the way");
  test_support::write_file(cwd / "attachments_emergency", "a file in the way");
  test_support::LogCapture log;
  EXPECT_THROW(ensure_directory_exists(share.unc("dir"), kLogShareLogin), std::exception);
  // There is one local creation failure, that of the backup folder. The emergency folder's failure
  // is carried by the exception and is not logged here.
  EXPECT_THAT(log.lines(),
              ElementsAreArray(share_steps(share.unc("dir")) + LineMatchers{"网络路径不存在，尝试创建...",
                                                                            StartsWith("创建网络路径失败: "),
                                                                            StartsWith("创建目录失败: ")}));
}

// An absent target skips the backup folder, which stands in for shares only. The reason takes the
// place that a system error has in the same line.
TEST(EnsureDirectoryExists, NoTargetGoesToEmergency) {
  ScopedWorkingDirectory cwd;
  test_support::LogCapture log;
  const SaveDirectory directory = ensure_directory_exists(std::nullopt, kLogShareLogin);
  EXPECT_EQ(directory.text(), "attachments_emergency");
  EXPECT_THAT(log.lines(), ElementsAre("创建目录失败: 未指定保存目录",
                                       "使用紧急备份目录: " + cwd.absolute("attachments_emergency")));
}

// An empty string is a configured value, unlike nullopt above: it names the working directory and
// causes no fallback.
TEST(EnsureDirectoryExists, EmptyTargetIsTheWorkingDirectory) {
  ScopedWorkingDirectory cwd;
  test_support::LogCapture log;
  const SaveDirectory directory = ensure_directory_exists(std::string(), kLogShareLogin);
  EXPECT_FALSE(directory.is_network());
  EXPECT_EQ(directory.text(), ".");
  // The "." is dropped on joining, so the file's text is the bare name and not
  // ".\\20240101_120000_a.pdf".
  EXPECT_EQ(directory.join("20240101_120000_a.pdf").text(), "20240101_120000_a.pdf");
  EXPECT_THAT(log.lines(), IsEmpty());
  EXPECT_FALSE(fs::exists(cwd / "attachments_emergency"));
}

TEST(EnsureDirectoryExists, LocalTargetIsCreatedSilently) {
  ScopedWorkingDirectory cwd;
  test_support::TempDir elsewhere;
  // The doubled slash, the "." and the trailing slash are there to be cleaned away: "/a//b/./c/"
  // has to come out as "\\a\\b\\c".
  const std::string target = path_to_utf8(elsewhere.path()) + "/a//b/./c/";
  test_support::LogCapture log;
  const SaveDirectory directory = ensure_directory_exists(target, kLogShareLogin);
  EXPECT_FALSE(directory.is_network());
  EXPECT_TRUE(fs::is_directory(elsewhere / "a" / "b" / "c"));
  EXPECT_THAT(log.lines(), IsEmpty());
  // The text form is the canonical Windows form of the configured text.
  std::string expected = path_to_utf8(elsewhere / "a" / "b" / "c");
  // Only forward slashes need turning, so the loop changes nothing where the host already writes
  // backslashes.
  for (char& c : expected) c = c == '/' ? '\\' : c;
  EXPECT_EQ(directory.text(), expected);
}

TEST(EnsureDirectoryExists, LocalTargetThatCannotBeMadeGoesToEmergency) {
  ScopedWorkingDirectory cwd;
  test_support::write_file(cwd / "blocker", "a file");
  // The first target is itself a file, the second has a file as its parent. Both share one working
  // directory, so the second pass also finds the emergency folder already there and must log the
  // same lines.
  for (const std::string target : {"blocker", "blocker\\below"}) {
    SCOPED_TRACE(target);
    test_support::LogCapture log;
    const SaveDirectory directory = ensure_directory_exists(target, kLogShareLogin);
    EXPECT_EQ(directory.text(), "attachments_emergency");
    EXPECT_THAT(log.lines(), ElementsAre(StartsWith("创建目录失败: "),
                                         "使用紧急备份目录: " + cwd.absolute("attachments_emergency")));
  }
}

// Only the backslash form is treated as a network path. The forward-slash form reaches the same
// folder, but is_network is false and the text comes back with backslashes.
TEST(EnsureDirectoryExists, ForwardSlashShareTakesTheLocalBranch) {
  ScopedWorkingDirectory cwd;
  TestShare share;
  const std::string target = "//" + share.server() + "/share/new/dir";
  test_support::LogCapture log;
  const SaveDirectory directory = ensure_directory_exists(target, kLogShareLogin);
  EXPECT_FALSE(directory.is_network());
  EXPECT_EQ(directory.text(), share.unc("new\\dir"));
  EXPECT_THAT(log.lines(), IsEmpty());  // no network lines, no probe
  EXPECT_TRUE(fs::is_directory(share.folder() / "new" / "dir"));
}

// Being on the local branch, this target goes to the emergency folder, where the same share
// written with backslashes would go to the backup folder.
TEST(EnsureDirectoryExists, UnreachableForwardSlashShareGoesToEmergency) {
  ScopedWorkingDirectory cwd;
  TestShare share(TestShare::State::missing);
  test_support::LogCapture log;
  const SaveDirectory directory = ensure_directory_exists("//" + share.server() + "/share/dir", kLogShareLogin);
  EXPECT_EQ(directory.text(), "attachments_emergency");
  EXPECT_THAT(log.lines(), ElementsAre("创建目录失败: 无法访问网络共享 " + share.unc(),
                                       "使用紧急备份目录: " + cwd.absolute("attachments_emergency")));
  // Creating the missing folders must stop at the share and not make the share itself.
  EXPECT_FALSE(fs::exists(share.folder()));
}

TEST(EnsureDirectoryExists, NoAuthenticationLineWithoutADocument) {
  ScopedWorkingDirectory cwd;
  TestShare share;
  test_support::LogCapture log;
  // With false, the authentication line drops out while the other two stay; the share is still
  // probed.
  ensure_directory_exists(share.unc(), false);
  EXPECT_THAT(log.lines(), ElementsAre("处理网络路径: " + share.unc(), "网络路径可写: " + share.unc()));
}

// Parked attachments go only to their own target: the reason it cannot be
// used is thrown once, as the choice met it, and no fallback is made.
TEST(MakeTargetDirectory, ThrowsTheReasonOnceAndMakesNoFallback) {
  ScopedWorkingDirectory cwd;
  const TestShare missing(TestShare::State::missing);
  const TestShare blocked(TestShare::State::file_in_the_way);
  test_support::write_file(cwd / "blocker", "a file");
  struct Case {
    std::string target;
    std::optional<std::string> reason;  // nullopt where the OS words it
  };
  const Case cases[] = {
      {missing.unc("in"), "无法访问网络共享 " + missing.unc()},
      {blocked.unc("in"), std::nullopt},
      {"blocker\\below", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    test_support::LogCapture log;
    try {
      make_target_directory(c.target);
      // ADD_FAILURE records the failure and goes on, so the checks below and the remaining cases
      // still run.
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      const std::string reason = e.what();
      if (c.reason) {
        EXPECT_EQ(reason, *c.reason);
      }
      EXPECT_FALSE(reason.empty());
      // A "; " would show that a second reason had been joined to the first.
      EXPECT_EQ(reason.find("; "), std::string::npos) << reason;
    }
    // The reason travels in the exception alone, which leaves it to the caller whether and how to
    // log it.
    EXPECT_THAT(log.lines(), IsEmpty());
    EXPECT_FALSE(fs::exists(cwd / "attachments_backup"));
    EXPECT_FALSE(fs::exists(cwd / "attachments_emergency"));
  }
}

TEST(AuthenticateNetworkPath, OnlyLogs) {
  test_support::LogCapture log;
  // No TestShare is set up here: the result is true without a share to reach.
  EXPECT_TRUE(authenticate_network_path("\\\\srv\\share"));
  EXPECT_THAT(log.lines(), ElementsAre("网络认证功能已移除，跳过身份验证"));
}

}  // namespace
}  // namespace orvane
