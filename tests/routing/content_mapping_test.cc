/*
 * Checks how the text of a mail picks the folder for its attachments. An entry of content_mapping
 * matches when the body contains, whatever the case, either the part of its key after the @ or the
 * last folder name of its directory without the leading digits. Entries are tried in the order of
 * the configuration and the first match wins. A fault in the mapping is not thrown to the caller:
 * it is logged and gives no directory. Each case therefore states both the result and the exact
 * log lines.
 */
#include "routing/content_mapping.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/log_capture.h"

namespace orvane {
namespace {

using Lines = std::vector<std::string>;

struct MappingCase {
  // Also becomes the end of the test's name, so it has to be unique and made of letters and
  // digits.
  const char* name;
  const char* config;
  const char* content;
  // nullopt when no directory is found, whether nothing matched or the mapping is faulty.
  std::optional<std::string> expected;
  Lines lines;
};

// GoogleTest finds this by argument lookup, so it has to stay in the namespace of MappingCase.
// Without it a failure would print the raw bytes of the case.
void PrintTo(const MappingCase& c, std::ostream* out) { *out << c.name; }

class GetAttachmentDirectory : public ::testing::TestWithParam<MappingCase> {};

TEST_P(GetAttachmentDirectory, PicksFirstMatchingEntry) {
  const MappingCase& c = GetParam();
  // Parsing accepts a mapping of the wrong type; that is found only when the directory is looked
  // up.
  const ConfigDocument config = ConfigDocument::parse(c.config);
  // Has to exist before the call, or the lines logged there would be missed.
  test_support::LogCapture capture;
  EXPECT_EQ(get_attachment_directory(c.content, config), c.expected);
  EXPECT_EQ(capture.lines(), c.lines);
}

// JSON halves the backslashes, so the first value is \\server\share\customers\01Alpha\. Its folder
// name is Alpha, found despite the trailing separator; the second value uses forward slashes and
// gives 贝塔.
const char kMapping[] = R"({"content_mapping": {
    "orders@alpha-trading.com": "\\\\server\\share\\customers\\01Alpha\\",
    "contact@beta.cn": "D:/files/02贝塔"}})";

INSTANTIATE_TEST_SUITE_P(
    Cases, GetAttachmentDirectory,
    ::testing::Values(
        MappingCase{
            "DomainInBody",
            kMapping,
            "Please reply to sales@ALPHA-Trading.com",
            R"(\\server\share\customers\01Alpha\)",
            {R"(邮件内容匹配到关键词 'orders@alpha-trading.com'，使用目录: \\server\share\customers\01Alpha\)"}},
        MappingCase{
            "FolderNameInBody",
            kMapping,
            "Order for ALPHA and 贝塔",
            R"(\\server\share\customers\01Alpha\)",
            {R"(邮件内容匹配到关键词 'orders@alpha-trading.com'，使用目录: \\server\share\customers\01Alpha\)"}},
        MappingCase{"LaterEntry",
                    kMapping,
                    "来自贝塔的订单",
                    "D:/files/02贝塔",
                    {"邮件内容匹配到关键词 'contact@beta.cn'，使用目录: D:/files/02贝塔"}},
        MappingCase{"NoMatch", kMapping, "nothing relevant", std::nullopt, {"邮件内容未匹配到任何关键词"}},
        MappingCase{
            "EmptyBodyIsNotRead", R"({"content_mapping": 5})", "", std::nullopt, {"邮件内容为空，无法匹配目录"}},
        MappingCase{"Absent", "{}", "body", std::nullopt, {"没有配置内容匹配规则，无法确定保存目录"}},
        MappingCase{
            "Null", R"({"content_mapping": null})", "body", std::nullopt, {"没有配置内容匹配规则，无法确定保存目录"}},
        MappingCase{"EmptyObject",
                    R"({"content_mapping": {}})",
                    "body",
                    std::nullopt,
                    {"没有配置内容匹配规则，无法确定保存目录"}},
        MappingCase{"EmptyText",
                    R"({"content_mapping": ""})",
                    "body",
                    std::nullopt,
                    {"没有配置内容匹配规则，无法确定保存目录"}},
        // A repeated key keeps its first place and takes its later value.
        MappingCase{"RepeatedKey",
                    R"({"content_mapping": {"a@x.com": "D:\\first", "b@y.com": "D:\\b",
                                                           "a@x.com": "D:\\second"}})",
                    "x.com and y.com",
                    R"(D:\second)",
                    {R"(邮件内容匹配到关键词 'a@x.com'，使用目录: D:\second)"}},
        MappingCase{"KeyWithoutAtStopsTheScan",
                    R"({"content_mapping": {"alpha.com": "D:\\alpha", "b@beta.com": "D:\\beta"}})",
                    "beta.com",
                    std::nullopt,
                    {"获取目录配置时出错: 配置文件中的邮箱:[alpha.com]不符合规范"}},
        MappingCase{"EarlierEntriesTriedBeforeBadKey",
                    R"({"content_mapping": {"a@alpha.com": "D:\\alpha", "beta.com": "D:\\beta"}})",
                    "alpha.com",
                    R"(D:\alpha)",
                    {R"(邮件内容匹配到关键词 'a@alpha.com'，使用目录: D:\alpha)"}},
        MappingCase{"EmptyDomainMatchesAnyBody",
                    R"({"content_mapping": {"a@alpha.com": "D:\\alpha", "b@": "D:\\catch-all"}})",
                    "x",
                    R"(D:\catch-all)",
                    {R"(邮件内容匹配到关键词 'b@'，使用目录: D:\catch-all)"}},
        MappingCase{"TwoAtSignsUseTheMiddle",
                    R"({"content_mapping": {"a@mid@end": "D:\\zz"}})",
                    "end only",
                    std::nullopt,
                    {"邮件内容未匹配到任何关键词"}},
        MappingCase{"TwoAtSignsMiddleMatches",
                    R"({"content_mapping": {"a@mid@end": "D:\\zz"}})",
                    "the MID part",
                    R"(D:\zz)",
                    {R"(邮件内容匹配到关键词 'a@mid@end'，使用目录: D:\zz)"}},
        MappingCase{"BareShareRootMatchesAnyBody",
                    R"({"content_mapping": {"a@alpha.com": "\\\\server\\share"}})",
                    "x",
                    R"(\\server\share)",
                    {R"(邮件内容匹配到关键词 'a@alpha.com'，使用目录: \\server\share)"}},
        MappingCase{"DigitsOnlyFolderMatchesAnyBody",
                    R"({"content_mapping": {"a@alpha.com": "\\\\server\\share\\07"}})",
                    "x",
                    R"(\\server\share\07)",
                    {R"(邮件内容匹配到关键词 'a@alpha.com'，使用目录: \\server\share\07)"}},
        MappingCase{"ValueNotText",
                    R"({"content_mapping": {"a@alpha.com": 7}})",
                    "alpha.com",
                    std::nullopt,
                    {R"(获取目录配置时出错: content_mapping 中 "a@alpha.com" 的目录应为文本，实际为 number)"}},
        MappingCase{"ValueNotTextComesBeforeKeyCheck",
                    R"({"content_mapping": {"alpha.com": null}})",
                    "alpha.com",
                    std::nullopt,
                    {R"(获取目录配置时出错: content_mapping 中 "alpha.com" 的目录应为文本，实际为 null)"}},
        MappingCase{"MappingIsAList",
                    R"({"content_mapping": ["a@alpha.com"]})",
                    "alpha.com",
                    std::nullopt,
                    {"获取目录配置时出错: content_mapping 应为对象，实际为 array"}},
        MappingCase{"FullCaseMapping",
                    R"({"content_mapping": {"a@x.com": "D:\\ΟΔΟΣ"}})",
                    "στην οδος",
                    R"(D:\ΟΔΟΣ)",
                    {R"(邮件内容匹配到关键词 'a@x.com'，使用目录: D:\ΟΔΟΣ)"}}),
    [](const ::testing::TestParamInfo<MappingCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvane
