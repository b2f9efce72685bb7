/*
 * Checks how Windows path text is mapped below a host root folder, and whether the volume it names
 * can be found there. Shares land under unc/server/share and drives under a folder named by the
 * lower-cased letter, while a path with neither takes nothing from the root. The mapping and
 * refusal cases use a fixed /win prefix; the reachability cases build a small tree in a temporary
 * directory, because their answers depend on what exists.
 */
#include <filesystem>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "platform/path.h"
#include "support/temp_dir.h"

// How a POSIX host maps the Windows namespace under its Windows root.
namespace orvane {
namespace {

namespace fs = std::filesystem;

TEST(WindowsPathOnHost, MapsDrivesAndSharesUnderTheRoot) {
  const fs::path root = "/win";
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"\\\\server\\share\\rest\\x.pdf", "/win/unc/server/share/rest/x.pdf"},
      {"//server/share/rest", "/win/unc/server/share/rest"},
      {"\\\\server\\share", "/win/unc/server/share"},
      {"\\\\server\\share\\", "/win/unc/server/share"},
      {"\\\\server\\share\\a\\\\b/", "/win/unc/server/share/a/b"},
      {"X:\\rest\\x", "/win/x/rest/x"},
      {"x:/rest", "/win/x/rest"},
      {"C:rest", "/win/c/rest"},
      {"C:\\", "/win/c"},
      {"é:\\x", "/win/é/x"},
      {"\\srv\\x", "/srv/x"},
      {"/srv/x", "/srv/x"},
      {"a\\b", "a/b"},
      {"a/./b", "a/b"},
      {"../a", "../a"},
      {"", "."},
      {".", "."},
      // Windows resolves ".." in the text and never climbs above the drive or
      // share, so a configured path cannot reach outside the root.
      {"\\\\server\\share\\..\\..\\..\\etc", "/win/unc/server/share/etc"},
      {"C:\\a\\..\\..\\b", "/win/c/b"},
      {"\\..\\etc", "/etc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Paths compare element by element, so a trailing slash left after /win/c would fail here.
    EXPECT_EQ(windows_path_on_host(c.text, root), fs::path(c.expected));
  }
}

TEST(WindowsPathOnHost, RefusesSharesWithoutAUsableName) {
  for (const char* text : {"\\\\\\share\\x", "\\\\server", "\\\\..\\share\\x", "\\\\server\\..\\x", "//./share"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(windows_path_on_host(text, "/win"), std::invalid_argument);
    // The same text that makes the mapping throw is simply unreachable here, with no exception.
    EXPECT_FALSE(windows_volume_reachable(text, "/win"));
  }
}

TEST(WindowsVolumeReachable, NeedsTheShareOrDriveFolder) {
  test_support::TempDir root;
  fs::create_directories(root / "unc/up/share");
  test_support::write_file(root / "unc/blocked/share", "a file where the share should be");
  fs::create_directories(root / "d");

  struct Case {
    const char* text;
    bool reachable;
  };
  const Case cases[] = {
      {"\\\\up\\share\\missing\\below", true},
      {"//up/share", true},
      {"\\\\up\\other\\x", false},
      {"\\\\down\\share\\x", false},
      {"\\\\blocked\\share\\x", false},
      {"D:\\x", true},
      {"d:", true},
      {"E:\\x", false},
      {"relative\\x", true},
      {"\\rooted\\x", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(windows_volume_reachable(c.text, root.path()), c.reachable);
  }
}

}  // namespace
}  // namespace orvane
