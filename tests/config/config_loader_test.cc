/*
 * Follows a configuration file from disk through the first parse and, when that fails, through one
 * repair of its directory values and a second parse. The fixture writes each text to a temporary
 * folder and captures the log, whose lines show the path taken: two for a plain load, three once
 * the repair was tried.
 */
#include "config/config_loader.h"

#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

using ::orvane::test_support::LogCapture;
using ::orvane::test_support::TempDir;

constexpr const char* kRepairFailed = "配置文件修复失败: ";
constexpr const char* kFirstFailure = "JSON格式解析失败，尝试自动修复路径转义: ";

// Searching backwards from position 0 can match only at the start, so the rest of the text is not
// scanned.
bool starts_with(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

class ConfigLoaderTest : public ::testing::Test {
 protected:
  std::string write_config(std::string_view bytes) {
    // The name is the same on each call, so a test must load one text before it writes the next.
    const auto path = dir_ / "email_config.json";
    ::orvane::test_support::write_file(path, bytes);
    return path.string();
  }

  TempDir dir_;
  LogCapture log_;
};

TEST_F(ConfigLoaderTest, ValidFileWritesTwoLines) {
  const std::string path = write_config(R"({"mail_password": "x", "email_filters": []})");
  const ConfigDocument doc = load_email_config_from(path);
  EXPECT_EQ(doc["mail_password"], "x");
  EXPECT_EQ(log_.lines(), (std::vector<std::string>{"尝试加载配置文件: " + path, "加载配置文件成功: " + path}));
}

TEST_F(ConfigLoaderTest, RepairsAnUnescapedNetworkPath) {
  // \i is no JSON escape, so the first parse fails. The repair doubles the single backslashes but
  // leaves the leading pair, which parses to one; the directory therefore starts with one
  // backslash.
  const std::string path = write_config(R"({"email_filters": [{"sender": "a", "directory": "\\fs01\finance\in"}]})");
  const ConfigDocument doc = load_email_config_from(path);
  EXPECT_EQ(doc["email_filters"][0]["directory"], R"(\fs01\finance\in)");
  const auto lines = log_.lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(starts_with(lines[1], kFirstFailure)) << lines[1];
  EXPECT_EQ(lines[2], "配置文件路径转义修复成功，加载完成: " + path);
}

TEST_F(ConfigLoaderTest, DetailsTellWhetherTheRepairWasNeeded) {
  EXPECT_EQ(load_config_file(write_config(R"({"directory": "D:\\in"})")).repaired_after, std::nullopt);
  const LoadedConfig repaired = load_config_file(write_config(R"({"directory": "D:\in"})"));
  EXPECT_EQ(repaired.document["directory"], R"(D:\in)");
  ASSERT_TRUE(repaired.repaired_after.has_value());
  // Column 19 is the i: the value's opening quote stands at 15, D at 16, the colon at 17 and the
  // backslash at 18.
  EXPECT_EQ(*repaired.repaired_after,
            "JSON 语法错误: 第 1 行第 19 列: syntax error while parsing value - invalid string: forbidden character "
            "after backslash");
}

// The same value means control characters when the file is valid JSON, and
// a path when something else makes the first parse fail.
TEST_F(ConfigLoaderTest, ValidEscapesAreKeptWhenNoRepairIsNeeded) {
  // \t and \f are valid escapes, so the value holds a tab and a form feed. The expected text is an
  // ordinary literal, not a raw one, and holds the same two.
  EXPECT_EQ(load_email_config_from(write_config(R"({"directory": "D:\temp\files"})"))["directory"], "D:\temp\files");
  // The \q in the second entry fails the first parse, and the repair then rewrites both directory
  // values, not just the faulty one.
  const ConfigDocument repaired =
      load_email_config_from(write_config(R"([{"directory": "D:\temp\files"}, {"directory": "C:\q"}])"));
  EXPECT_EQ(repaired[0]["directory"], R"(D:\temp\files)");
}

TEST_F(ConfigLoaderTest, UnrepairableTextsFailAfterOneRepairAttempt) {
  // The repair touches only text values of the exact key "directory", so a bad escape under
  // another key or under "Directory" stays. In the last text the path is mended, but the trailing
  // comma still fails the second parse.
  const char* const cases[] = {
      "",
      "\xEF\xBB\xBF{\"mail_password\": \"x\"}",
      R"({"content_mapping": {"a@b.c": "\\fs01\x"}})",
      R"({"email_filters": [{"Directory": "\\fs01\x"}]})",
      R"({"email_filters": [{"directory": "\\fs01\x"},]})",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    LogCapture log;
    EXPECT_THROW(load_email_config_from(write_config(text)), ConfigLoadError);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(starts_with(lines[1], kFirstFailure)) << lines[1];
    EXPECT_TRUE(starts_with(lines[2], kRepairFailed)) << lines[2];
  }
}

// The JSON reader quotes what it read last, and that can be the password:
// the log and standard error get where the fault is and its kind instead.
TEST_F(ConfigLoaderTest, SyntaxErrorsNameThePlaceButNeverTheText) {
  struct Case {
    const char* what;
    std::string text;
    std::string first_failure;
  };
  // Columns start at 1 and count characters, not bytes: in the text with 目录 the stray x is column
  // 18, though it is byte 22. An unclosed text is reported one past its last character, and a
  // number too large at its first digit.
  const Case cases[] = {
      {"a backslash in the password", "{\n  \"mail_password\": \"hun\\qter2\"\n}",
       "第 2 行第 25 列: syntax error while parsing value - invalid string: forbidden character after backslash"},
      {"a tab in the password", "{\"mail_password\": \"hun\tter2\"}",
       "第 1 行第 23 列: syntax error while parsing value - invalid string: control character U+0009 (HT) must be "
       "escaped to \\u0009 or \\t"},
      {"the password never closed", "{\"mail_password\": \"hunter2",
       "第 1 行第 27 列: syntax error while parsing value - invalid string: missing closing quote"},
      {"columns count characters", "{\"目录\": \"hunter2\" x}",
       "第 1 行第 18 列: syntax error while parsing object - invalid literal"},
      {"a number too large", "{\"mail_password\": \"hunter2\",\n  \"mark_as_read\": 1e999}",
       "第 2 行第 19 列: 数值过大，超出可表示的范围"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LogCapture log;
    try {
      load_email_config_from(write_config(c.text));
      ADD_FAILURE() << "loaded";
    } catch (const ConfigLoadError& e) {
      // Every password here starts with "hun", so even a quoted fragment of one would be found.
      EXPECT_EQ(std::string(e.what()).find("hun"), std::string::npos) << e.what();
    }
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], kFirstFailure + ("JSON 语法错误: " + c.first_failure));
    for (const std::string& line : lines) EXPECT_EQ(line.find("hun"), std::string::npos) << line;
  }
}

TEST_F(ConfigLoaderTest, UnreadableFilesFailWithoutTheRepair) {
  const std::string missing = (dir_ / "missing.json").string();
  try {
    load_email_config_from(missing);
    FAIL() << "a missing file loaded";
  } catch (const ConfigLoadError& e) {
    EXPECT_EQ(std::string(e.what()), "配置文件: [" + missing + "] 不存在");
  }

  const std::string not_utf8 = write_config("{\"mail_password\": \"\xB9\xFA\"}");
  EXPECT_THROW(load_email_config_from(not_utf8), std::exception);

  std::filesystem::create_directory(dir_ / "folder.json");
  EXPECT_THROW(load_email_config_from((dir_ / "folder.json").string()), std::exception);

  // Only the opening line may appear: a logged parse failure would mean that the repair path had
  // been entered.
  for (const std::string& line : log_.lines()) {
    EXPECT_TRUE(starts_with(line, "尝试加载配置文件: ")) << line;
  }
}

}  // namespace
}  // namespace orvane
