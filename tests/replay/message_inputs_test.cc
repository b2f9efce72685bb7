/*
 * Checks how an input path becomes a list of message files and how one such file is read.
 * message_files takes a single file, a folder of .eml files or a Maildir, and returns paths in a
 * fixed order; read_message_file then refuses what is not one message and gives the rest CR LF
 * line ends. Refusals arrive as InputError, whose text is compared whole. The inputs are written
 * to a temporary folder for each test.
 */
#include "tools/replay/message_inputs.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/path.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;
using test_support::write_file;
using Paths = std::vector<std::string>;

const std::string kMessage = "From: a@b.example\r\nSubject: x\r\n\r\nbody\r\n";

// As the host writes it: "new/x" is new\x on Windows.
std::string at(const TempDir& dir, std::string_view relative) {
  return path_to_utf8((dir / relative).make_preferred());
}

TEST(MessageFiles, FolderGivesItsEmlFilesByName) {
  TempDir dir;
  // The extension counts in either case, a name with a leading dot is taken, and sub/d.eml is not,
  // since subfolders are not searched. Names sort by byte: '.' before 'A' before 'b', and the
  // Chinese name last.
  for (const char* name : {"b.eml", "A.EML", "c.txt", "sub/d.eml", ".hidden.eml", "发票.eml"}) {
    write_file(dir / name, kMessage);
  }
  EXPECT_EQ(message_files(path_to_utf8(dir.path())),
            (Paths{at(dir, ".hidden.eml"), at(dir, "A.EML"), at(dir, "b.eml"), at(dir, "发票.eml")}));
  EXPECT_EQ(message_files(at(dir, "c.txt")), Paths{at(dir, "c.txt")});  // named on its own, any file is taken
}

TEST(MessageFiles, MaildirGivesCurAndNewInDeliveryOrder) {
  TempDir dir;
  // Files of cur and new are merged by name, not listed folder by folder: 1700000001 from new
  // comes first, then 1700000002 from cur, then 1700000003 from new. The dot file, the subfolder
  // of new and the index file beside the folders are left out.
  write_file(dir / "cur/1700000002.M2P1.host:2,S", kMessage);
  write_file(dir / "new/1700000003.M3P1.host", kMessage);
  write_file(dir / "new/1700000001.M1P1.host", kMessage);
  write_file(dir / "new/.dovecot-lock", "");
  write_file(dir / "tmp/1700000004.M4P1.host", kMessage);  // still being delivered
  write_file(dir / "dovecot-uidlist", "");
  fs::create_directories(dir / "new/sub");
  EXPECT_EQ(message_files(path_to_utf8(dir.path())),
            (Paths{at(dir, "new/1700000001.M1P1.host"), at(dir, "cur/1700000002.M2P1.host:2,S"),
                   at(dir, "new/1700000003.M3P1.host")}));
  // A Maildir with no mail is a valid empty input, unlike a plain folder without .eml files, which
  // is an error.
  TempDir empty;
  fs::create_directories(empty / "cur");
  fs::create_directories(empty / "new");
  EXPECT_EQ(message_files(path_to_utf8(empty.path())), Paths{});
}

TEST(MessageFiles, InputsWithoutMailFail) {
  TempDir dir;
  write_file(dir / "notes.txt", "x");
  struct Case {
    std::string input;
    const char* reason;
  };
  // The first path does not exist; the second is a folder that holds only notes.txt.
  const Case cases[] = {
      {at(dir, "missing.eml"), "不存在"},
      {path_to_utf8(dir.path()), "文件夹中没有 .eml 文件，也不是 Maildir（没有 cur 和 new 子文件夹）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    try {
      message_files(c.input);
      ADD_FAILURE() << "no failure";
    } catch (const InputError& e) {
      EXPECT_STREQ(e.what(), c.reason);
    }
  }
}

TEST(ReadMessageFile, RefusesWhatIsNoSingleMessage) {
  TempDir dir;
  fs::create_directories(dir / "folder.eml");
  struct Case {
    const char* name;
    std::string bytes;  // nothing written when empty and the name exists
    const char* reason;
  };
  // "From " with a space marks an mbox, while "From:" is a header. In text.eml the first line has
  // no colon, and in bom.eml the mark stands before the first field name, so neither begins with a
  // header.
  const Case cases[] = {
      {"empty.eml", "", "文件为空"},
      {"mbox.eml", "From a@b.example Tue Mar 12 09:41:30 2024\nFrom: a@b.example\n\nx\n",
       "以 \"From \" 行开头，是 mbox 邮箱文件（可能含多封邮件）；请先导出为单独的 .eml 文件"},
      {"text.eml", "Dear all,\nsee attached.\n", "不是邮件文件：开头不是邮件头（例如 \"From: ...\"）"},
      {"bom.eml", "\xEF\xBB\xBF" + kMessage, "不是邮件文件：开头不是邮件头（例如 \"From: ...\"）"},
      {"folder.eml", "", "是文件夹，不是邮件文件"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only folder.eml is there already. empty.eml has no bytes either, but it is missing, so it is
    // created with length zero.
    if (!fs::exists(dir / c.name)) write_file(dir / c.name, c.bytes);
    try {
      read_message_file(at(dir, c.name));
      ADD_FAILURE() << "no failure";
    } catch (const InputError& e) {
      EXPECT_STREQ(e.what(), c.reason);
    }
  }
  EXPECT_THROW(read_message_file(at(dir, "missing.eml")), InputError);
}

// An IMAP server delivers CR LF; a client may have saved bare LF.
TEST(ReadMessageFile, MakesLineEndsThoseOfAServer) {
  TempDir dir;
  // Mixed on purpose: the CR LF after y must not become CR CR LF, each bare LF gains a CR, and the
  // last line, which has no line end, gets none.
  write_file(dir / "lf.eml", "Received: x\n\tfolded\nSubject: y\r\n\nbody\n\nend");
  EXPECT_EQ(read_message_file(at(dir, "lf.eml")), "Received: x\r\n\tfolded\r\nSubject: y\r\n\r\nbody\r\n\r\nend");
}

TEST(ReadMessageFile, ReadsEveryByteOfAnyLineEnds) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string expected;
  };
  const std::string big(3 << 20, 'x');  // more than any one read of a stream buffer
  // In the second case only the very last line end is bare, so judging by the first one would miss
  // it. The last case gives its length, 10 + 4 + 3 = 17 bytes, because a plain literal would end
  // at the NUL.
  const Case cases[] = {
      {"crlf", "Subject: y\r\n\r\n" + big + "\r\n", "Subject: y\r\n\r\n" + big + "\r\n"},
      {"last line feed bare", "Subject: y\r\n\r\n" + big + "\n", "Subject: y\r\n\r\n" + big + "\r\n"},
      {"no line end at all", "Subject: y", "Subject: y"},
      {"nul bytes kept", std::string("Subject: y\r\n\r\na\0b", 17), std::string("Subject: y\r\n\r\na\0b", 17)},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir / "m.eml", c.bytes);
    EXPECT_EQ(read_message_file(at(dir, "m.eml")), c.expected);
  }
}

// The name needs at least one character and no blank inside it; a tab between the name and the
// colon is allowed.
TEST(BeginsWithHeaderField, TakesAnyFieldNameBeforeAColon) {
  EXPECT_TRUE(begins_with_header_field("Return-Path: <a@b>\r\n"));
  EXPECT_TRUE(begins_with_header_field("X-Odd-Field\t: v"));
  EXPECT_FALSE(begins_with_header_field(": no name"));
  EXPECT_FALSE(begins_with_header_field("Two words: no"));
  EXPECT_FALSE(begins_with_header_field("NoColon"));
}

}  // namespace
}  // namespace orvane
