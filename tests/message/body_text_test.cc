/*
 * Checks which text get_email_content picks out of a parsed message, what it leaves out and what
 * it logs when a charset cannot be used. The first test builds small raw messages in memory and
 * walks a table of them; the second sends stored .eml files down the same path of parsing and
 * gathering. Both open a log capture for each case before the call, so a case is judged by its
 * returned text and its log lines together.
 */
#include "message/body_text.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

struct Part {
  std::string headers;
  std::string body;
};

// Builds a multipart/mixed message with the boundary x. Headers passed in must end in CRLF,
// because the CRLF added after them is the blank line that closes the header block. The CRLF after
// the body belongs to the next delimiter, so an empty body stays empty.
std::string multipart(const std::vector<Part>& parts) {
  std::string out = "Content-Type: multipart/mixed; boundary=\"x\"\r\n\r\n";
  for (const Part& part : parts) out += "--x\r\n" + part.headers + "\r\n" + part.body + "\r\n";
  return out + "--x--\r\n";
}

const std::string kPlain = "Content-Type: text/plain; charset=utf-8\r\n";
const std::string kHtml = "Content-Type: text/html; charset=utf-8\r\n";

TEST(GetEmailContent, GathersTextPartsByTheRules) {
  struct Case {
    const char* name;
    std::string message;
    std::string expected;
    std::vector<std::string> log;
  };
  // A plain part shuts out html only when it comes first, has a body and names a usable charset:
  // html "one" before plain "two" gives both, joined by a newline. In the tag case a br tag broken
  // across two lines still goes, while <>, the lone <, the style text and &nbsp; stay.
  const Case cases[] = {
      {"alternative gives only the plain text",
       multipart({{kPlain, "\r\n  plain text\r\n"}, {kHtml, "<p>html text</p>"}}),
       "plain text",
       {}},
      {"html alone loses its tags only",
       multipart({{kHtml, "<style>p {color:red}</style><p>a&nbsp;b</p><br\r\n/>c <> d < e"}}),
       "p {color:red}a&nbsp;bc <> d < e",
       {}},
      {"html first, then plain", multipart({{kHtml, "<b>one</b>"}, {kPlain, "two"}}), "one\ntwo", {}},
      {"attachment disposition",
       multipart({{kPlain + "Content-Disposition: attachment; filename=\"a.txt\"\r\n", "no"}, {kPlain, "yes"}}),
       "yes",
       {}},
      {"the test is case-sensitive",
       multipart({{kPlain + "Content-Disposition: Attachment; filename=\"a.txt\"\r\n", "kept"}}),
       "kept",
       {}},
      {"the word in a file name counts",
       multipart({{kPlain + "Content-Disposition: inline; filename=\"attachment.txt\"\r\n", "no"}}),
       "",
       {}},
      {"a named text file without disposition is body text",
       multipart({{"Content-Type: text/plain; name=\"notes.txt\"\r\n", "notes"}}),
       "notes",
       {}},
      {"no charset is utf-8", multipart({{"Content-Type: text/plain\r\n", "中文"}}), "中文", {}},
      {"unsupported charset skips the part, html still taken",
       multipart({{"Content-Type: text/plain; charset=x-no-such\r\n", "lost"}, {kHtml, "<i>html</i>"}}),
       "html",
       {"解码邮件正文失败: 不支持的字符集: x-no-such"}},
      {"unsupported html charset",
       multipart({{"Content-Type: text/html; charset=x-no-such\r\n", "<i>lost</i>"}}),
       "",
       {"解码HTML邮件正文失败: 不支持的字符集: x-no-such"}},
      {"an empty plain part shuts out nothing", multipart({{kPlain, ""}, {kHtml, "<i>html</i>"}}), "html", {}},
      {"a plain part that converts to nothing still shuts out html",
       multipart({{kPlain, "\xFF\xFE"}, {kHtml, "<i>html</i>"}}),
       "",
       {}},
      {"gbk part",
       multipart(
           {{"Content-Type: text/plain; charset=GBK\r\nContent-Transfer-Encoding: 8bit\r\n", "\xC4\xE3\xBA\xC3"}}),
       "你好",
       {}},
      {"single-part plain",
       "Content-Type: text/plain; charset=utf-8\r\n\r\n\u3000\u3000\r\n\r\n正文\u00A0\u3000\r\n\r\n",
       "正文",
       {}},
      {"single-part html gives nothing", "Content-Type: text/html\r\n\r\n<p>html</p>", "", {}},
      {"single-part unsupported charset",
       "Content-Type: text/plain; charset=x-no-such\r\n\r\nlost",
       "",
       {"解码单部分邮件正文失败: 不支持的字符集: x-no-such"}},
      {"single-part without content type", "Subject: hi\r\n\r\nbody\r\n", "body", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::LogCapture capture;
    EXPECT_EQ(get_email_content(ParsedMessage::parse(c.message)), c.expected);
    EXPECT_EQ(capture.lines(), c.log);
  }
}

TEST(GetEmailContent, RealMessages) {
  struct Case {
    const char* file;
    std::string expected;
  };
  // White space is trimmed from the ends of the gathered text, not from each part: in the
  // forwarded message the first part keeps its closing \r\n and the joining \n follows it, hence
  // \r\n\n in the middle.
  const Case cases[] = {
      {"client_mixed_rfc2231.eml",
       "王经理您好：\r\n\r\n附件是3月份的发票和对账单，请查收。\r\n合同号：HD-2024-"
       "0318\r\n\r\n张三\r\n华东供应链有限公司"},
      // The forwarded message's own text is gathered too.
      {"forwarded_as_attachment.eml",
       "请归档，原邮件见附件。\r\n\n李工：\r\n\r\n盖章后的合同扫描件见附件。\r\n\r\n王五"},
      {"inline_images.eml", "您好，\r\n\r\n报价单见附件，有问题请联系。\r\n\r\n赵六\r\n销售部"},
      {"raw_8bit_headers.eml", "本月结算已完成。"},
      {"single_part_named_file.eml", ""},
      {"truncated.eml", "Scanned document attached."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    test_support::LogCapture capture;
    EXPECT_EQ(get_email_content(ParsedMessage::parse(test_support::read_test_data(fmt::format("mail/{}", c.file)))),
              c.expected);
    EXPECT_TRUE(capture.lines().empty());
  }
}

}  // namespace
}  // namespace orvane
