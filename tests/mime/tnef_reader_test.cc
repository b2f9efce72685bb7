/*
 * Builds TNEF streams in memory with TnefBuilder and checks what read_tnef makes of them:
 * attachments with name, data and MIME type, skipped records with a reason, or a TnefError for the
 * whole stream. Well-formed streams are rows of read_cases(), compared in order. Damaged ones come
 * from altering a good stream or from hand-made records, and each is matched by a fragment of the
 * error text. The reasons are compared as Chinese text, so rewording one in the reader breaks
 * these tests. The mapping from code page to charset name is tested separately.
 */
#include "mime/tnef_reader.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/tnef_builder.h"

namespace orvane {
namespace {

using test_support::MapiProperties;
using test_support::TnefBuilder;
using ::testing::HasSubstr;

// "发票.pdf" in GBK, as a Chinese Outlook writes 8-bit names.
const std::string kInvoiceGbk = "\xB7\xA2\xC6\xB1.pdf";

struct Expected {
  std::optional<std::string> name;
  std::string data;
};

struct ReadCase {
  const char* what;
  std::string stream;
  std::vector<Expected> files;
  std::vector<std::string> skipped;  // the reasons, in order
};

void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.what; }

// The rows own their streams as strings, so nothing refers back to the builder temporaries, and
// the range-for in the test keeps the returned vector alive while it walks it.
std::vector<ReadCase> read_cases() {
  return {
      {"one attachment with a UTF-16 long name beside its 8.3 title",
       TnefBuilder()
           .attachment("INVOIC~1.PDF", "%PDF-1.4 one",
                       MapiProperties().long_name_utf16(u"2024年3月发票_华东区.pdf").mime_tag("application/pdf"))
           .bytes(),
       {{"2024年3月发票_华东区.pdf", "%PDF-1.4 one"}},
       {}},
      {"several attachments in order, names from long name, title and code page",
       TnefBuilder()
           .code_page(936)
           .attachment("INVOICE.PDF", "pdf bytes", MapiProperties().long_name_utf16(u"发票.pdf"))
           .attachment("LIST.XLS", "xls bytes")
           .attachment("NOTE~1.TXT", "note", MapiProperties().long_name_8bit(kInvoiceGbk))
           .bytes(),
       {{"发票.pdf", "pdf bytes"}, {"LIST.XLS", "xls bytes"}, {"发票.pdf", "note"}},
       {}},
      {"a title in code page 936 without any property block",
       TnefBuilder().code_page(936).attachment(kInvoiceGbk, "gbk").bytes(),
       {{"发票.pdf", "gbk"}},
       {}},
      {"named properties before the long name are stepped over",
       TnefBuilder()
           .attachment("A.PDF", "a",
                       MapiProperties().named_long(u"Custom", 7).long_value(0x3705, 1).long_name_utf16(u"合同.pdf"))
           .bytes(),
       {{"合同.pdf", "a"}},
       {}},
      {"the data only as a binary property",
       TnefBuilder()
           .attachment("SCAN.TIF", std::nullopt,
                       MapiProperties().long_name_utf16(u"scan.tif").variable(0x0102, 0x3701, "tiff bytes"))
           .bytes(),
       {{"scan.tif", "tiff bytes"}},
       {}},
      {"an attached Outlook message and a record without data are skipped",
       TnefBuilder()
           .attachment("Re: offer", std::nullopt, MapiProperties().long_value(0x3705, 5))
           .attachment("EMPTY.TXT", std::nullopt)
           .attachment("REAL.PDF", "real")
           .bytes(),
       {{"REAL.PDF", "real"}},
       {"附带的 Outlook 邮件，不读取其内容", "没有数据"}},
      {"a message without attachments", TnefBuilder().code_page(1252).bytes(), {}, {}},
  };
}

TEST(ReadTnef, FindsEachAttachmentUnderItsLongName) {
  for (const ReadCase& c : read_cases()) {
    SCOPED_TRACE(c.what);
    const TnefContents contents = read_tnef(c.stream);
    // This must be an ASSERT: the loop below indexes by the expected count and would run past the
    // end of a shorter result.
    ASSERT_EQ(contents.attachments.size(), c.files.size());
    for (std::size_t i = 0; i < c.files.size(); ++i) {
      EXPECT_EQ(contents.attachments[i].name, c.files[i].name) << i;
      EXPECT_EQ(contents.attachments[i].data, c.files[i].data) << i;
    }
    std::vector<std::string> reasons;
    for (const TnefSkipped& skipped : contents.skipped) reasons.push_back(skipped.reason);
    // Comparing the whole list also catches an extra reason, so rows with an empty list prove that
    // nothing was skipped.
    EXPECT_EQ(reasons, c.skipped);
  }
}

TEST(ReadTnef, KeepsTheMimeTypeTheSenderRecorded) {
  const TnefContents contents =
      read_tnef(TnefBuilder().attachment("A.PDF", "a", MapiProperties().mime_tag("application/pdf")).bytes());
  ASSERT_EQ(contents.attachments.size(), 1u);
  EXPECT_EQ(contents.attachments[0].mime_type, "application/pdf");
}

// A damaged stream is refused whole with a reason, never read in part: the
// caller then files the winmail.dat as it is.
TEST(ReadTnef, RefusesADamagedStreamWithAReason) {
  const std::string good = TnefBuilder().attachment("A.PDF", "abcdef").attachment("B.PDF", "ghi").bytes();
  std::string bad_checksum = good;
  // The last byte belongs to the final record's 16-bit checksum. Flipping one bit leaves all
  // lengths and data intact, so the sum is the one thing that can fail.
  bad_checksum[bad_checksum.size() - 1] ^= 0x01;
  const std::string bad_level = TnefBuilder().record(3, 0x00069002, "x").bytes();
  std::string huge_length = TnefBuilder().bytes();
  huge_length += '\x02';
  test_support::put_u32(huge_length, 0x0006800F);
  // 0xFFFFFFF0 is 4294967280, just 16 below 2^32, so adding it to a position in 32 bits would wrap
  // to a small number and seem to fit. Three bytes follow it.
  test_support::put_u32(huge_length, 0xFFFFFFF0);
  huge_length += "abc";
  // The block holds nothing but a count of 2147483647. The expected reason is the cap, not missing
  // data, so the count has to be judged before any property is read.
  std::string count_beyond_cap;
  test_support::put_u32(count_beyond_cap, 0x7FFFFFFF);
  const std::string too_many_properties = TnefBuilder().record(2, 0x00069005, count_beyond_cap).bytes();
  TnefBuilder many;
  // The <= gives one record more than the cap. The expected reason below spells the cap as 1000,
  // so it has to change together with kMaxTnefAttachments.
  for (std::size_t i = 0; i <= kMaxTnefAttachments; ++i) many.record(2, 0x00069002, "");
  const std::string many_attachments = many.bytes();
  std::string property_beyond_block;
  {
    std::string block;
    // The block is a property count, then type, id, number of values and byte length: 4 + 2 + 2 +
    // 4 + 4 = 16 bytes, with no value behind them.
    test_support::put_u32(block, 1);
    test_support::put_u16(block, 0x001F);
    test_support::put_u16(block, 0x3707);
    test_support::put_u32(block, 1);
    test_support::put_u32(block, 1000);  // a name of 1000 bytes in a block of 16
    property_beyond_block = TnefBuilder().record(2, 0x00069005, block).bytes();
  }

  struct Case {
    const char* what;
    std::string stream;
    const char* reason;
  };
  // Ten bytes cover the 4-byte signature, the 2-byte key and 4 bytes of the first record's header.
  // Cutting 5 bytes off the end removes the last record's 2-byte checksum and 3 bytes of its data.
  const Case cases[] = {
      {"empty", "", "签名不符"},
      {"not TNEF", "%PDF-1.4\r\n", "签名不符"},
      {"cut inside a record header", good.substr(0, 10), "第 1 条记录不完整"},
      {"cut inside the data", good.substr(0, good.size() - 5), "超出数据"},
      {"a checksum that does not add up", bad_checksum, "校验和不符"},
      {"an unknown level", bad_level, "级别 3 未知"},
      {"a length far beyond the stream", huge_length, "长度 4294967280 超出数据"},
      {"a property count beyond the cap", too_many_properties, "超过上限"},
      {"more attachments than the cap", many_attachments, "附件超过 1000 个"},
      {"a property value beyond its block", property_beyond_block, "属性不完整"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      read_tnef(c.stream);
      // Reached when read_tnef returns normally; without it an accepted damaged stream would pass
      // unnoticed.
      ADD_FAILURE() << "read without complaint";
    } catch (const TnefError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.reason));
    }
  }
}

TEST(ReadTnef, NamesTheCharsetOfACodePage) {
  struct Case {
    unsigned code_page;
    std::optional<std::string> charset;
  };
  // Code page 0 gives no charset rather than a default, and 866 shows the form made of "cp" and
  // the number.
  const Case cases[] = {{0, std::nullopt},     {936, "GBK"},  {65001, "UTF-8"}, {1252, "windows-1252"},
                        {28592, "ISO-8859-2"}, {950, "Big5"}, {866, "cp866"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code_page);
    EXPECT_EQ(charset_of_code_page(c.code_page), c.charset);
  }
}

}  // namespace
}  // namespace orvane
