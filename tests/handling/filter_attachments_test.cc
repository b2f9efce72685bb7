/*
 * Checks the attachment filters of a filing rule in two steps: the name patterns alone, then whole
 * messages passed through handle_message. The fixture builds one message with four attachments of
 * known sizes and files it under a rule whose "attachments" object the test supplies. It then
 * compares what landed in local_dir with what the filters should keep, along with the returned
 * file and skip lists and the log lines. Tests that file more than once, or that look for a
 * missing folder, first remove local_dir, since the fixture keeps one folder for the whole test.
 */
#include "handling/filter_attachments.h"

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "handling/handle_message.h"
#include "platform/path.h"
#include "storage/storage_fixture.h"
#include "support/log_capture.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// A pattern has to cover the whole name, which is why "*.pdf" refuses "scan.pdf.exe", and a "*"
// may stand for nothing, so "*" accepts the empty name. The empty pattern accepts the empty name
// alone.
TEST(MatchesNamePattern, StarQuestionMarkAndCase) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  const Case cases[] = {
      {"*.pdf", "发票.PDF", true},
      {"*.PDF", "scan.pdf", true},
      {"*.pdf", "scan.pdf.exe", false},
      {"*.pdf", "pdf", false},
      {"??.xml", "明细.xml", true},  // "?" is one character, not one byte
      {"?.xml", "明细.xml", false},
      {"发票*", "发票_2024.ofd", true},
      {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyyb", false},
      {"*", "", true},
      {"", "", true},
      {"", "a", false},
      {"ΣΟΦΙΑ*", "σοφια.pdf", true},       // Unicode lower-casing, final sigma and all
      {"inv[1].pdf", "inv[1].pdf", true},  // brackets are plain characters
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} ~ {}", c.pattern, c.name));
    EXPECT_EQ(matches_name_pattern(c.pattern, c.name), c.matches);
  }
}

// A matched message with four attachments of known sizes, filed under a rule
// with the given "attachments".
class FilterAttachments : public test_support::FilingTest {
 protected:
  // The bodies are 10, 100, 5 and 1000 bytes, and the size limits in the tests are chosen around
  // these numbers. The CR LF after each body belongs to the MIME boundary that follows it, so it
  // doesn't count towards the size. Names are percent-encoded UTF-8 in the filename* form.
  static std::string message() {
    const auto part = [](std::string_view name, std::size_t size) {
      return fmt::format(
          "--b\r\nContent-Type: application/octet-stream\r\n"
          "Content-Disposition: attachment; filename*=UTF-8''{}\r\n\r\n{}\r\n",
          name, std::string(size, 'x'));
    };
    return "From: billing@supplier.example\r\nSubject: =?UTF-8?B?5Y+R56Wo?=\r\n"  // 发票
           "Date: Tue, 12 Mar 2024 09:41:30 +0800\r\n"
           "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n" +
           part("%E5%8F%91%E7%A5%A8.PDF", 10) +                          // 发票.PDF
           part("%E6%98%8E%E7%BB%86.xml", 100) +                         // 明细.xml
           part("logo.png", 5) + part("%E6%8A%A5%E4%BB%B7.ofd", 1000) +  // 报价.ofd
           "--b--\r\n";
  }

  // The rule always matches the message: the sender's domain and the keyword in the subject both
  // fit, so a test varies nothing but the filters and the action. The directory is set after
  // parsing because local_dir is known only at run time.
  HandledMessage handle(const char* attachments, AttachmentAction action = AttachmentAction::save) {
    ConfigDocument rule = ConfigDocument::parse(R"({"sender": "supplier.example", "keywords": ["发票"]})");
    rule["directory"] = path_to_utf8(local_dir.path());
    rule["attachments"] = ConfigDocument::parse(attachments);
    ConfigDocument config = ConfigDocument::parse(R"({"mail_password": "p"})");
    config["email_filters"] = ConfigDocument::array({rule});
    return handle_message(message(), config, action);
  }

  // Gives the names in local_dir without their time stamps, sorted because directory_iterator
  // promises no order. A folder that was never made counts as empty, where the iterator would
  // throw.
  std::vector<std::string> filed() const {
    std::vector<std::string> names;
    if (!fs::exists(local_dir.path())) return names;
    for (const auto& entry : fs::directory_iterator(local_dir.path())) {
      const std::string name = path_to_utf8(entry.path().filename());
      // A stamp looks like "20240312_094130_". The search starts at index 9, just past the
      // underscore between date and time at index 8, so it finds the one at 15 and the name begins
      // at 16.
      names.push_back(name.substr(name.find('_', 9) + 1));  // without the stamp
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(FilterAttachments, FilesOnlyWhatTheRuleKeeps) {
  struct Case {
    const char* attachments;
    std::vector<std::string> filed;  // sorted
  };
  // The limits themselves are allowed: with min_size 100 or max_size 100 the 100-byte file stays.
  // In the last case include admits two files and max_size 999 then drops the one of 1000 bytes,
  // so a file must pass each filter that is given.
  const Case cases[] = {
      {"{}", {"发票.PDF", "报价.ofd", "明细.xml", "logo.png"}},
      {R"({"include": ["*.pdf", "*.ofd", "*.xml"]})", {"发票.PDF", "报价.ofd", "明细.xml"}},
      {R"({"exclude": ["*.png"]})", {"发票.PDF", "报价.ofd", "明细.xml"}},
      {R"({"include": ["*.pdf", "*.png"], "exclude": ["*.png"]})", {"发票.PDF"}},  // exclude wins
      {R"({"min_size": 100})", {"报价.ofd", "明细.xml"}},                          // 100 is not below 100
      {R"({"max_size": 100})", {"发票.PDF", "明细.xml", "logo.png"}},
      {R"({"include": ["*.xml", "*.ofd"], "max_size": 999})", {"明细.xml"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attachments);
    test_support::ScopedWorkingDirectory cwd;
    // Files left by the case before would be counted as filed by this one.
    fs::remove_all(local_dir.path());
    const HandledMessage handled = handle(c.attachments);
    EXPECT_TRUE(handled.matched);
    std::vector<std::string> expected = c.filed;
    // std::string sorts by bytes, which puts "logo.png" ahead of the Chinese names although the
    // table lists it last.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(filed(), expected);
    // Each attachment must end up either filed or skipped; one lost without a trace would make the
    // sum less than 4.
    EXPECT_EQ(handled.attachments.files.size() + handled.attachments.skipped.size(), 4u);
  }
}

TEST_F(FilterAttachments, EachSkippedAttachmentSaysWhichFilterSkippedIt) {
  test_support::LogCapture log;
  // One attachment passes and the other three fail. logo.png, at 5 bytes, is also below min_size
  // 6, yet the expected line names exclude, so the name filters are reported ahead of the size.
  handle(R"({"include": ["*.pdf", "*.png", "*.ofd"], "exclude": ["logo.*"], "min_size": 6, "max_size": 999})");
  const std::vector<std::string> skipped = {
      "跳过附件 明细.xml: 不符合 include 中的任何一项 (\"*.pdf\", \"*.png\", \"*.ofd\")",
      "跳过附件 logo.png: 符合 exclude 中的 \"logo.*\"",
      "跳过附件 报价.ofd: 大小 1000 字节，大于 max_size 999",
  };
  for (const std::string& line : skipped) EXPECT_THAT(log.lines(), Contains(line));
  EXPECT_EQ(filed(), std::vector<std::string>{"发票.PDF"});
}

// Every attachment filtered out: still a match (so the message is marked as
// a match is), no folder made, and the log says why nothing was filed.
TEST_F(FilterAttachments, AllFilteredOutIsAMatchWithNoFiles) {
  // Without this the later check that no folder exists could fail on a folder that was there
  // before the filing.
  fs::remove_all(local_dir.path());
  test_support::LogCapture log;
  const HandledMessage handled = handle(R"({"include": ["*.zip"]})");
  EXPECT_TRUE(handled.matched);
  EXPECT_THAT(handled.attachments.files, IsEmpty());
  EXPECT_FALSE(handled.attachments.directory.has_value());
  EXPECT_FALSE(fs::exists(local_dir.path()));
  EXPECT_EQ(log.lines().back(), "4 个附件都被附件过滤条件跳过，保存 0 个文件，不创建目录");

  // A plan applies the same filters as a save, so it lists the same four attachments as skipped.
  const HandledMessage planned = handle(R"({"include": ["*.zip"]})", AttachmentAction::plan);
  EXPECT_EQ(planned.attachments.skipped.size(), 4u);
}

}  // namespace
}  // namespace orvane
