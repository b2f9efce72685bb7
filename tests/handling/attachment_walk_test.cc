/*
 * Builds mail messages as raw bytes, hands them to handle_message() and checks the folder it filed
 * into, by name and content or by the number of files. The part builders make single MIME parts,
 * message_of() joins them under a sender and subject that satisfy the rule from config_for(), and
 * the walk keys under test are merged into that configuration. Calls through
 * AttachmentWalk::file() share one folder, so the tests with a table of cases give each case its
 * own, where files from an earlier case cannot be counted.
 */
#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "handling/handle_message.h"
#include "log/failure_lines.h"
#include "text/base64.h"
#include "platform/path.h"
#include "storage/storage_fixture.h"
#include "support/log_capture.h"
#include "support/tnef_builder.h"

// What the attachment walk files of a matched message: signature images left
// out, winmail.dat opened, attached messages filed as .eml. Each case handles
// a whole message as a run does and looks at the files in the folder.
namespace orvane {
namespace {

namespace fs = std::filesystem;
using test_support::MapiProperties;
using test_support::TnefBuilder;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using Files = std::map<std::string, std::string>;

// Each message in these tests begins with this header, which makes the file names predictable:
// 09:41:30 on 12 March 2024 becomes the stamp 20240312_094130, in the header's own +0800 time and
// not in UTC (01:41:30). Change it and kStamp together.
const std::string kReceived =
    "Received: from mx.supplier.example by mail.example.com with ESMTPS;\r\n"
    "\tTue, 12 Mar 2024 09:41:30 +0800\r\n";
constexpr std::string_view kStamp = "20240312_094130";

std::string stamped(std::string_view name) { return fmt::format("{}_{}", kStamp, name); }

// The files in a folder by name, with their bytes.
Files files_in(const fs::path& dir) {
  Files files;
  // A folder that was never created counts as empty, so a case that files nothing needs no special
  // handling. The map also returns names in sorted order, which PlanShowsTheSameDecisions relies
  // on.
  if (!fs::exists(dir)) return files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    files[path_to_utf8(entry.path().filename())] = test_support::read_file(entry.path());
  }
  return files;
}

// A configuration whose one rule matches mail from supplier.example about an
// invoice or a contract and files it into `dir`, with `walk` (top-level
// keys) added.
ConfigDocument config_for(const fs::path& dir, const ConfigDocument& walk = ConfigDocument::object()) {
  ConfigDocument config = ConfigDocument::parse(R"({"mail_password": "p"})");
  ConfigDocument rule = ConfigDocument::parse(R"({"sender": "supplier.example", "keywords": ["发票", "合同"]})");
  rule["directory"] = path_to_utf8(dir);
  config["email_filters"] = ConfigDocument::array({rule});
  for (const auto& [key, value] : walk.items()) config[key] = value;
  return config;
}

// A matching message of the given parts (each its header lines, a blank
// line and its body) in a multipart/mixed.
std::string message_of(const std::vector<std::string>& parts) {
  std::string bytes = kReceived +
                      "From: billing@supplier.example\r\nSubject: =?UTF-8?B?5Y+R56Wo?=\r\n"  // 发票
                      "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n";
  // The CR LF added after a part belongs to the next boundary, not to the body. An attached
  // message that itself ends in CR LF therefore keeps that line end, and its filed bytes can be
  // compared exactly.
  for (const std::string& part : parts) bytes += "--b\r\n" + part + "\r\n";
  return bytes + "--b--\r\n";
}

std::string base64_lines(std::string_view bytes) {
  const std::string encoded = encode_base64(bytes);
  std::string out;
  // Lines have the 76 characters that MIME allows. 2,000 bytes encode to 2,668 characters, which
  // makes 35 full lines and one of 8; substr shortens the last by itself.
  for (std::size_t at = 0; at < encoded.size(); at += 76) out += encoded.substr(at, 76) + "\r\n";
  return out;
}

// The part has no name and is not filed, so the file counts below depend on the other parts.
std::string html_part(std::string_view html) {
  return fmt::format("Content-Type: text/html; charset=utf-8\r\n\r\n{}", html);
}

// `headers` is either empty or whole lines, each with its CR LF, because the CR LF that follows it
// in the format is the blank line that ends the header.
std::string image_part(std::string_view name, std::string_view headers, std::string_view bytes) {
  return fmt::format("Content-Type: image/png; name=\"{}\"\r\nContent-Transfer-Encoding: base64\r\n{}\r\n{}", name,
                     headers, base64_lines(bytes));
}

std::string winmail_part(std::string_view tnef) {
  return "Content-Type: application/ms-tnef; name=\"winmail.dat\"\r\nContent-Transfer-Encoding: base64\r\n"
         "Content-Disposition: attachment; filename=\"winmail.dat\"\r\n\r\n" +
         base64_lines(tnef);
}

class AttachmentWalk : public test_support::FilingTest {
 protected:
  // Handles `bytes` as a run does and returns the files filed.
  Files file(const std::string& bytes, const ConfigDocument& walk = ConfigDocument::object()) {
    // The result is kept for tests that look at the skipped parts. The check on `matched` matters
    // when no file is expected: a message that no rule matched would leave the folder just as
    // empty.
    handled_ = handle_message(bytes, config_for(local_dir.path(), walk));
    EXPECT_TRUE(handled_.matched);
    return files_in(local_dir.path());
  }
  HandledMessage handled_;
};

const ConfigDocument kSkipImages = {{"skip_embedded_images", true}};
const ConfigDocument kOpenWinmail = {{"open_winmail", true}};
const ConfigDocument kSaveAttachedMessages = {{"save_attached_messages", true}};

// An HTML mail with a signature: the logo and an icon that the HTML shows by
// "cid:" (the icon's reference URL-encoded), and the invoice itself sent as
// an inline PDF. The images are left out, the invoice is filed.
TEST_F(AttachmentWalk, SignatureImagesAreLeftOutAndTheInlineInvoiceIsFiled) {
  const std::string bytes = kReceived + test_support::read_test_data("mail/html_signature_inline_invoice.eml");
  const std::string pdf = test_support::read_test_data("mail/files/invoice-2024-03.pdf");

  test_support::LogCapture log;
  EXPECT_EQ(file(bytes, kSkipImages), (Files{{stamped("发票_INV-2024-0312.pdf"), pdf}}));
  EXPECT_THAT(log.lines(), Contains("跳过内嵌图片: logo.png, 类型: image/png, 大小: 74 字节（HTML 正文以 cid: 引用）"));
  EXPECT_THAT(log.lines(),
              Contains("跳过内嵌图片: wechat.png, 类型: image/png, 大小: 74 字节（HTML 正文以 cid: 引用）"));
  ASSERT_EQ(handled_.attachments.skipped.size(), 2u);
  EXPECT_EQ(handled_.attachments.skipped[0].name, "logo.png");

  // Without the key every named part is filed, as before.
  test_support::TempDir before;
  // The same message in a fresh folder now yields three files: the logo, the icon and the PDF.
  handle_message(bytes, config_for(before.path()));
  EXPECT_EQ(files_in(before.path()).size(), 3u);
}

TEST_F(AttachmentWalk, WhatCountsAsAnEmbeddedImage) {
  const std::string small(2'000, 'x');
  // An image of exactly the limit is filed, so an inline image has to be smaller than
  // kInlineImageLimit to be left out.
  const std::string at_limit(kInlineImageLimit, 'x');
  struct Case {
    const char* what;
    std::string html;
    std::string part;
    bool filed;
  };
  // A reference from the HTML outweighs the disposition, even "attachment". The scheme "cid:"
  // matches in any case, but the ID after it must match exactly. Without a reference, a small
  // image is left out only when it is marked inline. The declared type decides what an image is:
  // these bodies are nothing but the letter x, and the PDF is filed although it is both inline and
  // referenced.
  const Case cases[] = {
      {"shown by cid, no disposition", R"(<img src="cid:logo@x">)",
       image_part("a.png", "Content-ID: <logo@x>\r\n", small), false},
      {"shown by cid though marked as attachment", R"(<img src='CID:logo@x'>)",
       image_part("a.png", "Content-ID: <logo@x>\r\nContent-Disposition: attachment\r\n", small), false},
      {"a Content-ID that the HTML does not show", R"(<img src="cid:other@x">)",
       image_part("a.png", "Content-ID: <logo@x>\r\nContent-Disposition: attachment\r\n", small), true},
      {"a Content-ID compared exactly, case and all", R"(<img src="cid:Logo@X">)",
       image_part("a.png", "Content-ID: <logo@x>\r\n", small), true},
      {"small and inline, shown by nothing", "<p>hi</p>", image_part("a.png", "Content-Disposition: inline\r\n", small),
       false},
      {"inline at the size limit: a picture someone sent", "<p>hi</p>",
       image_part("a.png", "Content-Disposition: inline\r\n", at_limit), true},
      {"an inline PDF shown by cid is a document, not an image", R"(<img src="cid:doc@x">)",
       "Content-Type: application/pdf; name=\"a.pdf\"\r\nContent-ID: <doc@x>\r\n"
       "Content-Disposition: inline\r\n\r\n%PDF-1.4",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::TempDir dir;
    handle_message(message_of({html_part(c.html), c.part}), config_for(dir.path(), kSkipImages));
    EXPECT_EQ(files_in(dir.path()).size(), c.filed ? 1u : 0u);
  }
}

// The three attachments take different paths. The first has a short title and a long UTF-16 name,
// and the long one wins; the second has a title only, which needs the code page to be read; the
// third has no data and is skipped as an Outlook item.
std::string several_attachments_tnef() {
  return TnefBuilder()
      .code_page(936)
      .attachment("INVOIC~1.PDF", "%PDF-1.4 invoice", MapiProperties().long_name_utf16(u"2024年3月发票.pdf"))
      .attachment("\xB6\xD4\xD5\xCB\xB5\xA5.xlsx", "xlsx bytes")  // 对账单.xlsx in GBK, a title only
      .attachment("Re: offer", std::nullopt, MapiProperties().long_value(0x3705, 5))
      .bytes();
}

TEST_F(AttachmentWalk, WinmailIsOpenedIntoTheFilesItCarries) {
  struct Case {
    const char* what;
    std::string tnef;
    Files files;
  };
  // Cut off after 60 bytes, the container can no longer be read. Nothing is taken out of it, and
  // the expected file holds the same shortened bytes that were sent.
  const std::string damaged = several_attachments_tnef().substr(0, 60);
  const Case cases[] = {
      {"one attachment",
       TnefBuilder().attachment("SCAN.PDF", "%PDF scan", MapiProperties().long_name_utf16(u"扫描件.pdf")).bytes(),
       {{stamped("扫描件.pdf"), "%PDF scan"}}},
      {"several, names from UTF-16 and from code page 936, an Outlook item left out",
       several_attachments_tnef(),
       {{stamped("2024年3月发票.pdf"), "%PDF-1.4 invoice"}, {stamped("对账单.xlsx"), "xlsx bytes"}}},
      {"damaged: filed whole", damaged, {{stamped("winmail.dat"), damaged}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::TempDir dir;
    handle_message(message_of({"Content-Type: text/plain\r\n\r\n见附件", winmail_part(c.tnef)}),
                   config_for(dir.path(), kOpenWinmail));
    // Comparing whole maps also catches a file too many, such as a winmail.dat left beside the
    // files opened from it.
    EXPECT_EQ(files_in(dir.path()), c.files);
  }
}

TEST_F(AttachmentWalk, WinmailLinesSayWhatWasFoundAndWhy) {
  test_support::LogCapture log;
  file(message_of({winmail_part(several_attachments_tnef())}), kOpenWinmail);
  // The Outlook item is not counted: three attachments were built, two can be filed.
  EXPECT_THAT(log.lines(), Contains("打开 winmail.dat: 其中有 2 个附件"));
  EXPECT_THAT(log.lines(), Contains("winmail.dat 中的附件: 2024年3月发票.pdf, 大小: 16 字节"));
  EXPECT_THAT(log.lines(), Contains("跳过 winmail.dat 中的 Re: offer: 附带的 Outlook 邮件，不读取其内容"));

  // A fallback, so the Event Log entry of the pass quotes it.
  clear_failure_lines();
  test_support::LogCapture damaged;
  file(message_of({winmail_part("not tnef at all")}), kOpenWinmail);
  EXPECT_THAT(damaged.lines(), Contains("无法读取 winmail.dat (不是 TNEF 数据（签名不符）)，按原文件保存"));
  // The failure lines outlive a single message, so they were cleared above; what is found here
  // comes from the damaged attachment.
  EXPECT_THAT(first_failure_lines(), Contains(HasSubstr("无法读取 winmail.dat")));
}

TEST_F(AttachmentWalk, WinmailStaysWholeWithoutTheKey) {
  const std::string tnef = several_attachments_tnef();
  EXPECT_EQ(file(message_of({winmail_part(tnef)})), (Files{{stamped("winmail.dat"), tnef}}));
}

// The bytes of the message attached to the forwarded fixture, exactly as
// they stand in it.
std::string attached_original() {
  // The first "Return-Path:" in the fixture must be the start of the attached message. The end is
  // searched from the back and lies before the CR LF in front of the closing boundary, since that
  // line end is part of the boundary. The fixture has to keep its CR LF line ends for this.
  const std::string fixture = test_support::read_test_data("mail/forwarded_as_attachment.eml");
  const std::size_t begin = fixture.find("Return-Path:");
  const std::size_t end = fixture.rfind("\r\n--=_fwd_7Kq2Lm9Xz--");
  return fixture.substr(begin, end - begin);
}

TEST_F(AttachmentWalk, AttachedMessagesAreFiledAsEml) {
  const std::string forwarded = kReceived + test_support::read_test_data("mail/forwarded_as_attachment.eml");
  const std::string scan = test_support::read_test_data("mail/files/contract-scan.pdf");
  const std::string original =
      "From: a@supplier.example\r\nSubject: =?UTF-8?B?5oql5Lu35Y2V?=\r\n\r\n报价见正文。\r\n";  // 报价单
  const std::string unnamed = message_of({"Content-Type: message/rfc822\r\n\r\n" + original});
  const std::string encoded =
      message_of({"Content-Type: message/rfc822; name=\"Fwd offer\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                  base64_lines(original)});
  struct Case {
    const char* what;
    std::string bytes;
    ConfigDocument walk;
    Files files;
  };
  // A named message is filed without any key, and the PDF inside it is filed as well. The key
  // matters for a message without a name, which then takes its subject as file name. For the
  // base64 case the decoded bytes are expected, and ".eml" is added to a name that lacks it.
  const Case cases[] = {
      {"a named one beside the attachment inside it",
       forwarded,
       ConfigDocument::object(),
       {{stamped("合同扫描件.eml"), attached_original()}, {stamped("合同扫描件.pdf"), scan}}},
      {"one without a name stays unfiled", unnamed, ConfigDocument::object(), {}},
      {"one without a name, named by its subject", unnamed, kSaveAttachedMessages, {{stamped("报价单.eml"), original}}},
      {"one sent base64-encoded, its name given .eml",
       encoded,
       ConfigDocument::object(),
       {{stamped("Fwd offer.eml"), original}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::TempDir dir;
    handle_message(c.bytes, config_for(dir.path(), c.walk));
    EXPECT_EQ(files_in(dir.path()), c.files);
  }
}

// The sample configuration turns all three on: a dry run plans the same
// files that a run writes, and the skipped parts are in the plan for
// orvane-replay to show.
TEST_F(AttachmentWalk, PlanShowsTheSameDecisions) {
  const ConfigDocument all = {{"skip_embedded_images", true}, {"open_winmail", true}, {"save_attached_messages", true}};
  const std::string bytes =
      message_of({html_part(R"(<img src="cid:logo@x">)"), image_part("logo.png", "Content-ID: <logo@x>\r\n", "png"),
                  winmail_part(several_attachments_tnef())});
  // The plan has to come before the real run: both use local_dir, and the next check needs it to
  // be still empty.
  const HandledMessage plan = handle_message(bytes, config_for(local_dir.path(), all), AttachmentAction::plan);
  EXPECT_THAT(files_in(local_dir.path()), IsEmpty());
  std::vector<std::string> planned;
  for (const FiledAttachment& file : plan.attachments.files) planned.push_back(file.file_name);
  std::vector<std::string> skipped;
  for (const SkippedPart& part : plan.attachments.skipped) skipped.push_back(part.name);

  const Files saved = file(bytes, all);
  std::vector<std::string> written;
  for (const auto& [name, content] : saved) written.push_back(name);
  // The plan lists files in the order of the walk, while `written` comes sorted out of the map, so
  // the plan is sorted before the two are compared.
  std::sort(planned.begin(), planned.end());
  EXPECT_EQ(planned, written);
  // This list is left unsorted: the image part comes before winmail.dat in the message, and so
  // does its entry here.
  EXPECT_EQ(skipped, (std::vector<std::string>{"logo.png", "Re: offer"}));
  EXPECT_THAT(written, Not(Contains(stamped("logo.png"))));
}

}  // namespace
}  // namespace orvane
