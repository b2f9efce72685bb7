/*
 * Checks that a UTF-8 byte order mark is taken off a configuration file only after the marked
 * bytes are backed up beside it. The tests build the file in a temporary folder, run
 * remove_byte_order_mark, and compare the bytes left; where a run should leave the folder in a
 * known state, they compare its sorted names too, so a stray temporary file fails the test.
 * Failures are staged with a fault callback that is told of the file steps and can make one fail
 * or change the file in between.
 */
#include "tools/replay/encoding_fix.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "platform/path.h"
#include "support/file_step_fault.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::ScopedFileStepFault;
using test_support::TempDir;
using test_support::write_file;

// Ends in CR LF so that a rewrite that translated line ends would show in the comparison.
const std::string kText = "{\"mail_password\": \"p\"}\r\n";
const std::string kWithMark = "\xEF\xBB\xBF" + kText;

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    names.push_back(path_to_utf8(entry.path().filename()));
  }
  // Directory order is unspecified. Sorting is by byte, which puts .bom-2.bak ahead of .bom.bak,
  // as '-' (0x2D) comes before '.' (0x2E).
  std::sort(names.begin(), names.end());
  return names;
}

// The mark goes, everything after it stays byte for byte, and the file as
// it was is kept beside it under a name no earlier backup has.
TEST(RemoveByteOrderMark, KeepsTheFileAsItWasThenWritesItWithoutTheMark) {
  TempDir dir;
  const fs::path config = dir / "email_config.json";
  struct Round {
    const char* backup;
  };
  // The first round's backup stays in the folder, so the second round finds .bom.bak taken and has
  // to use .bom-2.bak.
  const Round rounds[] = {{"email_config.json.bom.bak"}, {"email_config.json.bom-2.bak"}};
  for (const Round& r : rounds) {
    SCOPED_TRACE(r.backup);
    write_file(config, kWithMark);
    const EncodingFix fix = remove_byte_order_mark(path_to_utf8(config));
    EXPECT_EQ(fix.backup, path_to_utf8(dir / r.backup));
    EXPECT_EQ(read_file(config), kText);
    EXPECT_EQ(read_file(dir / r.backup), kWithMark);
  }
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"email_config.json", "email_config.json.bom-2.bak",
                                                            "email_config.json.bom.bak"}));
}

TEST(RemoveByteOrderMark, LeavesAFileWithoutTheMarkAlone) {
  TempDir dir;
  const fs::path config = dir / "email_config.json";
  // No mark, an empty file, and the first two of the mark's three bytes, which do not count as a
  // mark.
  for (const std::string& text : {kText, std::string(), std::string("\xEF\xBB")}) {
    SCOPED_TRACE(text.size());
    write_file(config, text);
    EXPECT_FALSE(remove_byte_order_mark(path_to_utf8(config)).backup.has_value());
    EXPECT_EQ(read_file(config), text);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"email_config.json"});
  }
}

// Whatever stops the fix, the configuration is as it was and no half-written
// file is left.
TEST(RemoveByteOrderMark, FailureLeavesTheFileAsItWas) {
  TempDir dir;
  const fs::path config = dir / "email_config.json";
  const std::string edited = "{\"mail_password\": \"edited meanwhile\"}";
  struct Case {
    const char* name;
    FileStepFault fault;
    std::string left;  // what the configuration holds afterwards
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"the backup cannot be written",
       [](FileStep step, const fs::path&) {
         // An error code makes the step fail; an empty one lets it go ahead.
         return step == FileStep::rename_new ? std::make_error_code(std::errc::io_error) : std::error_code();
       },
       kWithMark,
       {"email_config.json"}},
      {"the file is edited while the backup is written",
       [&](FileStep step, const fs::path&) {
         // The edit lands after the marked file was read and before it is replaced. The step
         // itself succeeds, so the backup stays, and the fix has to notice the new content and
         // throw instead of overwriting it.
         if (step == FileStep::rename_new) write_file(config, edited);
         return std::error_code();
       },
       edited,
       {"email_config.json", "email_config.json.bom.bak"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts from an empty folder, so that no backup of an earlier case changes the names.
    fs::remove_all(dir.path());
    fs::create_directories(dir.path());
    write_file(config, kWithMark);
    {
      // Scoped to the call alone, so the checks below run with no fault in place.
      const ScopedFileStepFault fault(c.fault);
      EXPECT_ANY_THROW(remove_byte_order_mark(path_to_utf8(config)));
    }
    EXPECT_EQ(read_file(config), c.left);
    EXPECT_EQ(names_in(dir.path()), c.names);
  }
}

TEST(RemoveByteOrderMark, MissingFileIsAnError) {
  TempDir dir;
  // An error, not an empty backup, which would read as a file that had no mark.
  EXPECT_THROW(remove_byte_order_mark(path_to_utf8(dir / "email_config.json")), std::system_error);
}

}  // namespace
}  // namespace orvane
