#include <string>

#include <gtest/gtest.h>

#include "config/directory_path.h"
#include "config/mapping_entry.h"
#include "platform/path.h"

// Three readers split a Windows path text into its share or drive and the
// rest: the directory normaliser, the folder name that content mapping looks
// for in the body, and the host mapping. They share one parser but read its
// odd texts each in their own way, and configured folders depend on that.
// One row per text, one column per reader, so that a change to the parser
// shows here as the reading it changes.
namespace orvane {
namespace {

struct Reading {
  const char* text;        // as it stands in the configuration after JSON decoding
  const char* normalized;  // normalize_directory_path
  const char* dir_name;    // get_path_dir_name
  const char* canonical;   // canonical_windows_path
  const char* volume;      // windows_volume_text
};

void PrintTo(const Reading& r, std::ostream* out) { *out << r.text; }

const Reading kReadings[] = {
    {R"(\\server\share\x)", R"(\\server\share\x)", "x", R"(\\server\share\x)", R"(\\server\share)"},
    // A share without its share name, or with an empty one: the normaliser
    // and content mapping take no share; the host mapping a share "".
    {R"(\\server)", R"(\\server)", "server", R"(\\server\)", R"(\\server)"},
    {R"(\\server\)", R"(\\server)", "", R"(\\server\)", R"(\\server)"},
    {R"(\\server\\share)", R"(\\server\share)", "share", R"(\\server\share)", R"(\\server)"},
    {R"(\\\x)", R"(\\x)", "x", R"(\\\x\)", R"(\\\x)"},
    {R"(\\)", R"(\\.)", "", R"(\\\)", R"(\\)"},
    // Written with "/", which the escape repair leaves alone.
    {"//server", R"(\server)", "server", R"(\\server\)", R"(\\server)"},
    {"//server/", R"(\\server\)", "", R"(\\server\)", R"(\\server)"},
    {"//server//share", R"(\server\share)", "share", R"(\\server\share)", R"(\\server)"},
    {"///x", R"(\x)", "x", R"(\\\x\)", R"(\\\x)"},
    {R"(/\server\share)", R"(\\server\share)", "", R"(\\server\share\)", R"(\\server\share)"},
    // A separator before the colon names no drive: "\:" is a folder ":" under
    // the root, so ".." climbs out of it (the normaliser once took "\:" for a
    // drive and made "\:\x", a folder Windows cannot make).
    {R"(\:)", R"(\\:)", ":", R"(\:)", ""},
    {"/:/../x", R"(\x)", "x", R"(\:\..\x)", ""},
    // Drives: content mapping takes only ASCII letters, the others any one
    // character before the colon.
    {"C:", "C:", "", "C:", "C:"},
    {"C:x", "C:x", "x", "C:x", "C:"},
    {"c:/x", R"(c:\x)", "x", R"(c:\x)", "c:"},
    {"é:x", "é:x", "é:x", "é:x", "é:"},
    {"1:x", "1:x", ":x", "1:x", "1:"},
    {"::x", "::x", "::x", "::x", "::"},
    {R"(\x)", R"(\\x)", "x", R"(\x)", ""},
};

class WindowsPathReadings : public ::testing::TestWithParam<Reading> {};

TEST_P(WindowsPathReadings, EachReaderKeepsItsReading) {
  const Reading& r = GetParam();
  EXPECT_EQ(normalize_directory_path(r.text), r.normalized);
  EXPECT_EQ(get_path_dir_name(r.text), r.dir_name);
  EXPECT_EQ(canonical_windows_path(r.text), r.canonical);
  EXPECT_EQ(windows_volume_text(r.text), r.volume);
}

INSTANTIATE_TEST_SUITE_P(EdgeTexts, WindowsPathReadings, ::testing::ValuesIn(kReadings));

}  // namespace
}  // namespace orvane
