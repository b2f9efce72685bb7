#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "platform/path.h"
#include "support/temp_dir.h"

// Shares and working directories for storage tests.
namespace orvane::test_support {

// A share \\<server>\share under the test build's Windows root. On a POSIX
// host every object makes a server folder of its own, so tests can run side
// by side, and removes it again. Under Wine (ORVANE_TEST_PREPARED_SHARES) a
// test cannot make a share any more than on Windows: scripts/windows-test lays
// out one server for each state beforehand, read-only, and an object only
// empties its share; the tests that use them take turns.
class TestShare {
 public:
  enum class State { reachable, missing, file_in_the_way };

  explicit TestShare(State state = State::reachable) : state_(state) {
    if (kPreparedShares) {
      server_ = prepared_server(state);
      empty_prepared_share();
      return;
    }
    std::random_device random;
    server_ = "srv" + std::to_string(random());
    switch (state) {
      case State::reachable:
        std::filesystem::create_directories(folder());
        break;
      case State::missing:
        std::filesystem::create_directories(server_folder());
        break;
      case State::file_in_the_way:
        write_file(folder(), "not a folder");
        break;
    }
  }
  ~TestShare() {
    if (kPreparedShares) {
      empty_prepared_share();
      return;
    }
    std::error_code ec;
    std::filesystem::remove_all(server_folder(), ec);
  }
  TestShare(const TestShare&) = delete;
  TestShare& operator=(const TestShare&) = delete;

  // "\\<server>\share", then "\" and `rest` when given.
  std::string unc(std::string_view rest = "") const {
    std::string text = "\\\\" + server_ + "\\share";
    if (!rest.empty()) text += "\\" + std::string(rest);
    return text;
  }
  const std::string& server() const { return server_; }
  std::filesystem::path server_folder() const {
    return std::filesystem::path(ORVANE_TEST_WINDOWS_ROOT) / "unc" / server_;
  }
  // Where the share's content lives on this host.
  std::filesystem::path folder() const { return server_folder() / "share"; }

 private:
  static constexpr bool kPreparedShares = ORVANE_TEST_PREPARED_SHARES != 0;

  // The servers that scripts/windows-test lays out.
  static std::string prepared_server(State state) {
    switch (state) {
      case State::reachable:
        return "orvane-share";
      case State::missing:
        return "orvane-gone";
      case State::file_in_the_way:
        break;
    }
    return "orvane-blocked";
  }

  void empty_prepared_share() const {
    if (state_ != State::reachable) return;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder())) {
      std::filesystem::remove_all(entry.path(), ec);
    }
  }

  State state_;
  std::string server_;
};

// Makes a fresh folder the working directory while it lives, so that the
// fallback folders of one test never meet another's.
class ScopedWorkingDirectory {
 public:
  ScopedWorkingDirectory() : previous_(std::filesystem::current_path()) { std::filesystem::current_path(dir_.path()); }
  ~ScopedWorkingDirectory() { std::filesystem::current_path(previous_); }
  ScopedWorkingDirectory(const ScopedWorkingDirectory&) = delete;
  ScopedWorkingDirectory& operator=(const ScopedWorkingDirectory&) = delete;

  const std::filesystem::path& path() const { return dir_.path(); }
  std::filesystem::path operator/(std::string_view name) const { return dir_ / name; }
  // The absolute path that the fallback lines show.
  std::string absolute(std::string_view name) const { return path_to_utf8(dir_ / name); }

 private:
  TempDir dir_{"orvane-wd"};
  std::filesystem::path previous_;
};

// A test that files attachments: a fresh working directory, where the
// fallback folders appear, and a fresh local folder to file into. Each test
// of the suite starts with both empty.
class FilingTest : public ::testing::Test {
 protected:
  ScopedWorkingDirectory cwd;
  TempDir local_dir;
};

}  // namespace orvane::test_support
