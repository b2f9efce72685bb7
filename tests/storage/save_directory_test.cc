/*
 * Tests the two path types a SaveDirectory can hold and its exists() check. LocalPath normalises
 * its text, while NetworkPath keeps it as given; the tables pin that difference and how join()
 * picks the separator. The exists() tests build real files, through TestShare and TempDir, and ask
 * for paths on, beside and below them.
 */
#include "storage/save_directory.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "storage/storage_fixture.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using test_support::TestShare;

TEST(LocalPath, TextFormAndJoin) {
  struct Case {
    const char* text;
    const char* form;
    const char* joined;  // with "n.pdf"
  };
  // Slashes become backslashes, and repeated separators, "." parts and a trailing separator go,
  // but ".." stays. Roots keep their final backslash: "//srv/share" becomes "\\srv\share\", so
  // join() adds none.
  const Case cases[] = {
      {"", ".", "n.pdf"},
      {".", ".", "n.pdf"},
      {"attachments_backup", "attachments_backup", "attachments_backup\\n.pdf"},
      {"D:/归档//发票/./", "D:\\归档\\发票", "D:\\归档\\发票\\n.pdf"},
      {"D:\\", "D:\\", "D:\\n.pdf"},
      {"a/../b", "a\\..\\b", "a\\..\\b\\n.pdf"},
      {"//srv/share/x/", "\\\\srv\\share\\x", "\\\\srv\\share\\x\\n.pdf"},
      {"//srv/share", "\\\\srv\\share\\", "\\\\srv\\share\\n.pdf"},
      {"\\one\\backslash", "\\one\\backslash", "\\one\\backslash\\n.pdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const LocalPath path(c.text);
    EXPECT_EQ(path.text(), c.form);
    EXPECT_EQ(path.join("n.pdf").text(), c.joined);
  }
}

TEST(NetworkPath, KeepsItsTextAndJoinsWithOneBackslash) {
  struct Case {
    const char* text;
    const char* joined;
  };
  // Only a missing final separator is added, and a "/" already there counts: "dir/" joins to
  // "dir/n.pdf". Doubled separators inside stay.
  const Case cases[] = {
      {"\\\\Srv\\Share\\Dir", "\\\\Srv\\Share\\Dir\\n.pdf"},
      {"\\\\srv\\share\\dir\\", "\\\\srv\\share\\dir\\n.pdf"},
      {"\\\\srv\\share\\dir/", "\\\\srv\\share\\dir/n.pdf"},
      {"\\\\srv\\share\\\\a//b", "\\\\srv\\share\\\\a//b\\n.pdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const SaveDirectory path = NetworkPath{c.text};
    EXPECT_EQ(path.text(), c.text);
    EXPECT_EQ(path.join("n.pdf").text(), c.joined);
    EXPECT_TRUE(path.join("n.pdf").is_network());
  }
}

TEST(SaveDirectory, ExistsOnShares) {
  TestShare share;
  test_support::write_file(share.folder() / "dir" / "n.pdf", "x");
  TestShare missing(TestShare::State::missing);
  TestShare blocked(TestShare::State::file_in_the_way);
  struct Case {
    std::string text;
    bool exists;
  };
  const Case cases[] = {
      {share.unc("dir"), true},         {share.unc("dir\\n.pdf"), true},
      {share.unc("dir/n.pdf"), true},   {share.unc(), true},
      {share.unc("other"), false},      {missing.unc(), false},
      {missing.unc("dir"), false},      {blocked.unc(), false},  // the share folder is a file: unreachable
      {"\\\\" + share.server(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SaveDirectory(NetworkPath{c.text}).exists(), c.exists);
    // The same UNC text must give the same answer through either type.
    EXPECT_EQ(SaveDirectory(LocalPath(c.text)).exists(), c.exists);
  }
}

TEST(SaveDirectory, ExistsOnLocalPaths) {
  test_support::TempDir dir;
  test_support::write_file(dir / "file", "x");
  const std::string base = path_to_utf8(dir.path());
  EXPECT_TRUE(SaveDirectory(LocalPath(base)).exists());
  EXPECT_TRUE(SaveDirectory(LocalPath(base)).join("file").exists());
  EXPECT_FALSE(SaveDirectory(LocalPath(base)).join("missing").exists());
  // A path below a regular file is reported as absent, not thrown.
  EXPECT_FALSE(SaveDirectory(LocalPath(base + "/file")).join("below").exists());
  // A name cut at the NUL would be "file", which exists, so true here would mean truncation.
  EXPECT_FALSE(SaveDirectory(LocalPath(base)).join(std::string("file\0x", 6)).exists());
}

}  // namespace
}  // namespace orvane
