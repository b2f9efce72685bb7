/*
 * Checks how ParsedMessage turns the bytes of a mail into a flat list of MimePart objects, the
 * root first and each container before its contents. Tests on single parts cover header lookup,
 * the end of the header block, type, charset, file name and transfer decoding. Tests on whole
 * messages compare the list with sample mails and with bodies whose boundaries are broken or
 * reused. The last ones hold the limits on depth and number of parts, and show that parts survive
 * a move or copy of their message.
 */
#include "mime/parsed_message.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace orvane {
namespace {

using test_support::read_test_data;

// Puts a part on one line as type|disposition|filename. "None" stands for an absent value, while a
// value that is present but empty shows as nothing between the bars.
std::string describe(const MimePart& part) {
  return part.content_type() + "|" + part.disposition().value_or("None") + "|" + part.filename().value_or("None");
}

// Keeps the order of walk(), so a comparison with the result checks the order of the parts as well
// as their number and kind.
std::vector<std::string> describe_walk(const ParsedMessage& message) {
  std::vector<std::string> out;
  for (const MimePart& part : message.walk()) out.push_back(describe(part));
  return out;
}

ParsedMessage load(const std::string& name) { return ParsedMessage::parse(read_test_data("mail/" + name)); }

TEST(MimePartHeader, FindsTheFirstFieldAndKeepsItsRawValue) {
  const ParsedMessage message = ParsedMessage::parse(
      "Subject: first\r\n"
      "SUBJECT: second\r\n"
      "X-Folded: a\r\n\tb  \r\n c\r\n"
      "X-Empty:\r\n"
      "X-Raw: \xC4\xE3\xBA\xC3\r\n"
      "X-Spaced : v\r\n"
      "\r\n"
      "body");
  // The reference points into message, which therefore has to live as long as root is used.
  const MimePart& root = message.root();
  struct Case {
    std::string_view name;
    std::optional<std::string_view> expected;
  };
  // Blanks around the value are dropped, but folds inside it and bytes that are not UTF-8 stay. A
  // blank between the name and the colon does not hide the field. A missing Content-Type is
  // nullopt here, although content_type() reports a default for it.
  const Case cases[] = {
      {"subject", "first"},
      {"x-folded", "a\r\n\tb  \r\n c"},
      {"X-Empty", ""},
      {"x-raw", "\xC4\xE3\xBA\xC3"},
      {"X-Spaced", "v"},
      {"Missing", std::nullopt},
      {"Content-Type", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(root.header(c.name), c.expected);
  }
  EXPECT_EQ(root.payload(), "body");
}

TEST(MimePartHeader, EndsTheHeaderBlockWhereMailDoes) {
  struct Case {
    const char* name;
    std::string_view bytes;
    std::optional<std::string_view> subject;
    std::string_view payload;
  };
  // The first line that can be neither a field nor a fold ends the headers and belongs to the
  // body, as "Hello world" does. A leading mailbox "From " line and a fold without a field are
  // passed over. A blank line at the very start makes everything after it body.
  const Case cases[] = {
      {"bare line feeds", "Subject: a\nX: b\n\nbody\n", "a", "body\n"},
      {"cut inside the header block", "Subject: a\r\nX-Cut: hal", "a", ""},
      {"no blank line before the body", "Subject: a\r\nHello world\r\n", "a", "Hello world\r\n"},
      {"mailbox From line first", "From someone Tue Mar 12 09:00:00 2024\r\nSubject: a\r\n\r\nb", "a", "b"},
      {"fold with no field", " orphan\r\nSubject: a\r\n\r\nb", "a", "b"},
      {"blank line first", "\r\nSubject: a\r\n", std::nullopt, "Subject: a\r\n"},
      {"nothing at all", "", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ParsedMessage message = ParsedMessage::parse(std::string(c.bytes));
    EXPECT_EQ(message.root().header("subject"), c.subject);
    EXPECT_EQ(message.root().payload(), c.payload);
    // Even empty input has a root part, so a caller can use root() without looking at the size of
    // the walk.
    EXPECT_EQ(message.walk().size(), 1u);
  }
}

TEST(MimePart, ReadsTypeDispositionCharsetAndFileName) {
  struct Case {
    const char* name;
    std::string_view headers;
    std::string_view type;
    std::optional<std::string_view> disposition;
    std::optional<std::string_view> charset;
    std::optional<std::string_view> filename;
  };
  // A type without a usable subtype reads as text/plain, yet its other parameters still count, as
  // charset=gbk shows. Type, disposition and charset come back in lower case. An empty filename is
  // a real answer and blocks the fallback to name, while a missing one does not.
  const Case cases[] = {
      {"nothing", "X: y\r\n", "text/plain", std::nullopt, std::nullopt, std::nullopt},
      {"upper case", "Content-Type: TEXT/HTML; Charset=\"GB2312\"\r\n", "text/html", std::nullopt, "gb2312",
       std::nullopt},
      {"no subtype", "Content-Type: text; charset=gbk\r\n", "text/plain", std::nullopt, "gbk", std::nullopt},
      {"empty subtype", "Content-Type: text/\r\n", "text/plain", std::nullopt, std::nullopt, std::nullopt},
      {"empty", "Content-Type:\r\n", "text/plain", std::nullopt, std::nullopt, std::nullopt},
      {"missing semicolon", "Content-Type: text/plain charset=utf-8\r\n", "text/plain", std::nullopt, std::nullopt,
       std::nullopt},
      {"folded", "Content-Type: application/pdf;\r\n\tname=\"a.pdf\"\r\n", "application/pdf", std::nullopt,
       std::nullopt, "a.pdf"},
      {"raw charset bytes", "Content-Type: text/plain; charset=\"\xE4\xB8\xAD\"\r\n", "text/plain", std::nullopt,
       std::nullopt, std::nullopt},
      {"disposition filename wins",
       "Content-Type: image/png; name=\"n.png\"\r\nContent-Disposition: Attachment; filename=\"f.png\"\r\n",
       "image/png", "attachment", std::nullopt, "f.png"},
      {"empty filename does not fall back to name",
       "Content-Type: image/png; name=\"n.png\"\r\nContent-Disposition: inline; filename=\"\"\r\n", "image/png",
       "inline", std::nullopt, ""},
      {"name when the disposition has none",
       "Content-Type: image/png; name=\"n.png\"\r\nContent-Disposition: inline\r\n", "image/png", "inline",
       std::nullopt, "n.png"},
      {"empty disposition", "Content-Disposition:\r\n", "text/plain", "", std::nullopt, std::nullopt},
      {"trimmed in the Unicode sense", "Content-Disposition: attachment; filename*=utf-8''%E3%80%80a.pdf%C2%A0%20\r\n",
       "text/plain", "attachment", std::nullopt, "a.pdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The added CRLF is the blank line that ends the header block. Without it "body" would follow
    // the fields directly.
    const ParsedMessage message = ParsedMessage::parse(std::string(c.headers) + "\r\nbody");
    const MimePart& part = message.root();
    EXPECT_EQ(part.content_type(), c.type);
    EXPECT_EQ(part.disposition(), c.disposition);
    EXPECT_EQ(part.charset(), c.charset);
    EXPECT_EQ(part.filename(), c.filename);
  }
}

TEST(MimePartPayload, UndoesTheTransferEncoding) {
  struct Case {
    std::string_view encoding;
    std::string_view body;
    std::string_view expected;
  };
  // An encoding that is not known leaves the body as it is, as with x-uuencode. In the
  // quoted-printable row "=" at the end of a line is a soft break, so it vanishes together with
  // the line break.
  const Case cases[] = {
      {"base64", "5L2g\r\n5aW9\r\n", "你好"},
      {" Base64 ", "5L2g5aW9", "你好"},
      {"quoted-printable", "=E4=BD=A0=\r\n=E5=A5=BD", "你好"},
      {"8bit", "\xC4\xE3\r\n", "\xC4\xE3\r\n"},
      {"x-uuencode", "begin 644 a\r\n", "begin 644 a\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoding);
    const ParsedMessage message =
        ParsedMessage::parse(fmt::format("Content-Transfer-Encoding: {}\r\n\r\n{}", c.encoding, c.body));
    EXPECT_EQ(message.root().payload(), c.expected);
  }
}

TEST(ParsedMessageWalk, ClientMessageWithAlternativeAndRfc2231Names) {
  const ParsedMessage message = load("client_mixed_rfc2231.eml");
  const std::vector<std::string> expected = {
      "multipart/mixed|None|None",
      "multipart/alternative|None|None",
      "text/plain|None|None",
      "text/html|None|None",
      "application/pdf|attachment|2024年3月发票_华东区.pdf",
      "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet|attachment|3月对账单.xlsx",
  };
  // An assertion, not an expectation, because the indexes below would run past the end of a
  // shorter list.
  ASSERT_EQ(describe_walk(message), expected);
  const auto& parts = message.walk();
  EXPECT_TRUE(parts[0].is_multipart());
  EXPECT_TRUE(parts[1].is_multipart());
  // A container has no payload of its own. It returns nullopt, which differs from the empty string
  // of a leaf with an empty body.
  EXPECT_EQ(parts[0].payload(), std::nullopt);
  EXPECT_EQ(parts[2].charset(), "utf-8");
  const std::string text = parts[2].payload().value();
  EXPECT_TRUE(text.starts_with("王经理您好：\r\n")) << text;
  EXPECT_TRUE(text.ends_with("华东供应链有限公司\r\n")) << text;
  // Comparing with the attached file itself proves that the decoded bytes are exact, which matters
  // for binary content.
  EXPECT_EQ(parts[4].payload(), read_test_data("mail/files/invoice-2024-03.pdf"));
  EXPECT_EQ(parts[5].payload(), read_test_data("mail/files/statement-2024-03.xlsx"));
}

TEST(ParsedMessageWalk, EntersAForwardedMessage) {
  const ParsedMessage message = load("forwarded_as_attachment.eml");
  // The attached message takes two entries: the message/rfc822 part that carries it, and right
  // after that the root of the message inside. File names written as encoded words come out
  // undecoded.
  const std::vector<std::string> expected = {
      "multipart/mixed|None|None",
      "text/plain|None|None",
      "message/rfc822|attachment|=?UTF-8?B?5ZCI5ZCM5omr5o+P5Lu2LmVtbA==?=",
      "multipart/mixed|None|None",
      "text/plain|None|None",
      "application/pdf|attachment|=?GB18030?B?us/NrMmow+i8/i5wZGY=?=",
  };
  ASSERT_EQ(describe_walk(message), expected);
  const auto& parts = message.walk();
  EXPECT_EQ(parts[1].payload(), "请归档，原邮件见附件。\r\n");
  EXPECT_TRUE(parts[2].is_multipart());
  EXPECT_EQ(parts[2].payload(), std::nullopt);
  // The fields of the attached message belong to its root, parts[3], and not to the message/rfc822
  // part in front of it.
  EXPECT_EQ(parts[3].header("Subject"), "=?GB18030?B?us/NrMmow+i8/g==?=");
  EXPECT_EQ(parts[3].header("received"),
            "from mx.factory.example (mx.factory.example [203.0.113.7])\r\n"
            "\tby mail.supplier.example with ESMTPS id 4TvK2n0m1Pz9\r\n"
            "\tfor <lisi@supplier.example>; Mon, 11 Mar 2024 16:02:11 +0800 (CST)");
  EXPECT_EQ(parts[5].payload(), read_test_data("mail/files/contract-scan.pdf"));
}

TEST(ParsedMessageWalk, DigestPartsWithoutTypeAreMessages) {
  const ParsedMessage message = load("digest.eml");
  // Inside multipart/digest a part without a type counts as message/rfc822, so each of the two
  // entries is followed by the root of its own message. The second of these is a container with
  // two parts.
  const std::vector<std::string> expected = {
      "multipart/mixed|None|None", "text/plain|None|None", "multipart/digest|None|None",
      "message/rfc822|None|None",  "text/plain|None|None", "message/rfc822|None|None",
      "multipart/mixed|None|None", "text/plain|None|None", "text/csv|attachment|orders-0312.csv",
  };
  ASSERT_EQ(describe_walk(message), expected);
  const auto& parts = message.walk();
  EXPECT_EQ(parts[4].header("subject"), "Order A-1001");
  EXPECT_EQ(parts[4].payload(), "Order A-1001 confirmed.\r\n");
  EXPECT_EQ(parts[8].payload(), read_test_data("mail/files/orders-0312.csv"));
}

TEST(ParsedMessageWalk, SinglePartMessageThatIsAFile) {
  const ParsedMessage message = load("single_part_named_file.eml");
  // The file is the root itself. Code that looks for attachments just below a container would miss
  // it.
  ASSERT_EQ(describe_walk(message),
            std::vector<std::string>{"application/pdf|attachment|=?GB2312?B?yNWxqF8yMDI0MDMxNC5wZGY=?="});
  EXPECT_FALSE(message.root().is_multipart());
  EXPECT_EQ(message.root().payload(), read_test_data("mail/files/daily-report.pdf"));
}

TEST(ParsedMessageWalk, InlineImageNamedOnlyInContentType) {
  const ParsedMessage message = load("inline_images.eml");
  // The image has no disposition, and its name comes from the name parameter of Content-Type. A
  // filter that relies on "attachment" alone would pass it by.
  const std::vector<std::string> expected = {
      "multipart/mixed|None|None",
      "multipart/related|None|None",
      "multipart/alternative|None|None",
      "text/plain|None|None",
      "text/html|None|None",
      "image/png|None|image001.png",
      "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet|attachment|"
      "=?gb2312?B?sai827WlUS0yMDI0LTAzMS54bHN4?=",
  };
  ASSERT_EQ(describe_walk(message), expected);
  const auto& parts = message.walk();
  EXPECT_EQ(parts[5].payload(), read_test_data("mail/files/image001.png"));
  EXPECT_EQ(parts[6].payload(), read_test_data("mail/files/quotation.xlsx"));
}

TEST(ParsedMessageWalk, TruncatedMessageKeepsWhatArrived) {
  const ParsedMessage message = load("truncated.eml");
  const std::vector<std::string> expected = {
      "multipart/mixed|None|None",
      "text/plain|None|None",
      "application/pdf|attachment|scan-0315.pdf",
  };
  ASSERT_EQ(describe_walk(message), expected);
  const auto& parts = message.walk();
  EXPECT_EQ(parts[1].payload(), "Scanned document attached.");
  const std::string whole = read_test_data("mail/files/scan-0315.pdf");
  const std::string arrived = parts[2].payload().value();
  // The two bounds show that the sample really is cut in the middle: a good part of the file
  // arrived, but not all of it. The prefix check then proves that the cut spoils none of the bytes
  // before it.
  EXPECT_GT(arrived.size(), whole.size() / 3);
  EXPECT_LT(arrived.size(), whole.size());
  EXPECT_TRUE(whole.starts_with(arrived));
}

TEST(ParsedMessageWalk, RawEightBitHeadersWithBareLineFeeds) {
  const ParsedMessage message = load("raw_8bit_headers.eml");
  // The six U+FFFD stand for six raw bytes, one each, since filename() returns valid UTF-8.
  // header() below returns the raw bytes of the subject unchanged.
  const std::vector<std::string> expected = {
      "multipart/mixed|None|None",
      "text/plain|None|None",
      "text/plain|attachment|\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD.txt",
  };
  ASSERT_EQ(describe_walk(message), expected);
  const auto& parts = message.walk();
  EXPECT_EQ(parts[0].header("Subject"), "\xC4\xE3\xBA\xC3");
  EXPECT_EQ(parts[1].charset(), "gbk");
  EXPECT_EQ(parts[2].payload(), read_test_data("mail/files/note.txt"));
}

// Multipart bodies that senders and broken transfers really produce.
TEST(ParsedMessageStructure, RecoversFromBrokenBoundaries) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> payloads;  // of every part, "-" for a container
  };
  // The boundary is "b", so a separator is the line "--b" and the closing line is "--b--".
  const std::string head = "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n";
  // A multipart type whose boundary opens no part becomes a leaf that keeps its text. When
  // containers share a boundary, the innermost open one takes the line, so "--b--" closes the
  // inner one and the next "--b" starts a part of the outer. With "b" and "b--" both open, "--b--"
  // would fit either, and the longer boundary gets it as a separator.
  const Case cases[] = {
      {"well formed; the line break before a boundary is the boundary's",
       head + "preamble\r\n--b\r\n\r\none\r\n--b\r\n\r\ntwo\r\n\r\n--b--\r\nepilogue\r\n",
       {"-", "one", "two\r\n"}},
      {"no closing boundary", head + "--b\r\n\r\none\r\n--b\r\n\r\ntwo\r\n", {"-", "one", "two\r\n"}},
      {"boundary never appears", head + "just text\r\n", {"just text\r\n"}},
      {"closed before any part", head + "text\r\n--b--\r\nmore\r\n", {"text"}},
      {"blanks after a boundary", head + "--b \t\r\n\r\none\r\n--b-- \r\n", {"-", "one"}},
      {"longer line is not a boundary", head + "--b\r\n\r\n--bc\r\n--b--\r\n", {"-", "--bc"}},
      {"repeated separators make no empty part", head + "--b\r\n--b\r\n\r\none\r\n--b--\r\n", {"-", "one"}},
      {"no blank line before the first boundary",
       "Content-Type: multipart/mixed; boundary=b\r\n--b\r\n\r\none\r\n--b--",
       {"-", "one"}},
      {"boundary inside a header block",
       head + "--b\r\nContent-Type: text/plain\r\n--b\r\n\r\ntwo\r\n--b--",
       {"-", "", "two"}},
      {"empty boundary is none", "Content-Type: multipart/mixed; boundary=\"\"\r\n\r\n--\r\nx\r\n", {"--\r\nx\r\n"}},
      {"nested boundary reused",
       head + "--b\r\nContent-Type: multipart/alternative; boundary=b\r\n\r\n--b\r\n\r\nplain\r\n--b\r\n\r\nhtml\r\n"
              "--b--\r\n--b\r\n\r\nfile\r\n--b--\r\n",
       {"-", "-", "plain", "html", "file"}},
      {"longest boundary wins",
       head + "--b\r\nContent-Type: multipart/alternative; boundary=\"b--\"\r\n\r\n--b--\r\n\r\ninner\r\n--b----\r\n"
              "--b--\r\n",
       {"-", "-", "inner"}},
      {"outer boundary ends an inner part",
       head + "--b\r\nContent-Type: multipart/alternative; boundary=i\r\n\r\n--i\r\n\r\ninner\r\n--b\r\n\r\nnext\r\n",
       {"-", "-", "inner", "next\r\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ParsedMessage message = ParsedMessage::parse(c.bytes);
    std::vector<std::string> payloads;
    // An empty part gives "" and a container gives "-", so the two cannot be mixed up in the list.
    for (const MimePart& part : message.walk()) payloads.push_back(part.payload().value_or("-"));
    EXPECT_EQ(payloads, c.payloads);
  }
}

TEST(ParsedMessageStructure, DigestDefaultOnlyDirectlyInsideADigest) {
  const ParsedMessage message = ParsedMessage::parse(
      "Content-Type: multipart/digest; boundary=d\r\n\r\n"
      "--d\r\n\r\nSubject: one\r\n\r\nfirst\r\n"
      "--d\r\nContent-Type: garbage\r\n\r\nsecond\r\n"
      "--d--\r\n");
  // The digest default applies to a missing Content-Type. The unreadable "garbage" falls back to
  // text/plain even inside the digest, and so does the untyped message within the first entry,
  // because its parent is the message/rfc822 part.
  const std::vector<std::string> expected = {
      "multipart/digest|None|None",
      "message/rfc822|None|None",
      "text/plain|None|None",
      "text/plain|None|None",
  };
  ASSERT_EQ(describe_walk(message), expected);
  EXPECT_EQ(message.walk()[2].header("subject"), "one");
  EXPECT_EQ(message.walk()[2].payload(), "first");
  EXPECT_EQ(message.walk()[3].payload(), "second");
}

TEST(ParsedMessageStructure, EncodedAttachedMessageStaysAFile) {
  const ParsedMessage message = ParsedMessage::parse(
      "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
      "--b\r\nContent-Type: message/rfc822\r\nContent-Transfer-Encoding: base64\r\n"
      "Content-Disposition: attachment; filename=\"m.eml\"\r\n\r\n"
      "U3ViamVjdDogaGkNCg0KYm9keQ==\r\n--b--\r\n");
  ASSERT_EQ(message.walk().size(), 2u);
  // A base64 body would have to be decoded before it could be split, so the parser does not enter
  // it. The part stays a leaf whose payload is the decoded message, as for an ordinary file.
  const MimePart& attached = message.walk()[1];
  EXPECT_EQ(attached.content_type(), "message/rfc822");
  EXPECT_FALSE(attached.is_multipart());
  EXPECT_EQ(attached.payload(), "Subject: hi\r\n\r\nbody");
}

TEST(ParsedMessageLimits, StopsNestingAtTheBound) {
  std::string bytes;
  // Each level has its own boundary, l0 to l999, and opens its first part at once. The header of
  // the next level follows directly, so the containers nest 1000 deep.
  for (int i = 0; i < 1000; ++i)
    bytes += fmt::format("Content-Type: multipart/mixed; boundary=\"l{}\"\r\n\r\n--l{}\r\n", i, i);
  bytes += "\r\ninnermost\r\n";
  const ParsedMessage message = ParsedMessage::parse(bytes);
  const auto& parts = message.walk();
  // That is kMaxMimeNesting containers and one leaf below them.
  ASSERT_EQ(parts.size(), kMaxMimeNesting + 1);
  EXPECT_TRUE(parts[kMaxMimeNesting - 1].is_multipart());
  const MimePart& deepest = parts.back();
  EXPECT_FALSE(deepest.is_multipart());
  // The deepest part keeps the type it declares although it is not split, so code has to ask
  // is_multipart() and not compare the type. Its payload is the rest of the text, unparsed.
  EXPECT_EQ(deepest.content_type(), "multipart/mixed");
  EXPECT_TRUE(deepest.payload().value().ends_with("innermost\r\n"));
}

TEST(ParsedMessageLimits, AttachedMessagesNestWithoutRecursion) {
  std::string bytes;
  // A parser that called itself for each level could use up the stack on these 100,000 nested
  // messages. The depth limit counts message/rfc822 parts just as it counts multipart ones.
  for (int i = 0; i < 100000; ++i) bytes += "Content-Type: message/rfc822\r\n\r\n";
  bytes += "Subject: deep\r\n\r\nbody";
  const ParsedMessage message = ParsedMessage::parse(bytes);
  const auto& parts = message.walk();
  ASSERT_EQ(parts.size(), kMaxMimeNesting + 1);
  EXPECT_FALSE(parts.back().is_multipart());
  EXPECT_TRUE(parts.back().payload().value().ends_with("Subject: deep\r\n\r\nbody"));
}

TEST(ParsedMessageLimits, StopsMakingPartsAtTheBound) {
  std::string bytes = "Content-Type: multipart/mixed; boundary=b\r\n\r\n";
  for (int i = 0; i < 20000; ++i) bytes += fmt::format("--b\r\nContent-Type: text/plain\r\n\r\npart {}\r\n", i);
  bytes += "--b--\r\n";
  const ParsedMessage message = ParsedMessage::parse(bytes);
  const auto& parts = message.walk();
  ASSERT_EQ(parts.size(), kMaxMimeParts);
  // The root takes index 0, so "part i" sits at index i + 1. The last index is kMaxMimeParts - 1
  // and holds number kMaxMimeParts - 2.
  EXPECT_EQ(parts.back().payload(), fmt::format("part {}", kMaxMimeParts - 2));
}

TEST(ParsedMessageLimits, HundredMegabyteHeaderLine) {
  std::string bytes = "Subject: ";
  bytes.append(100u << 20, 'a');
  bytes += "\r\nContent-Type: text/plain; charset=gbk\r\n\r\nbody";
  // Moving hands over the buffer instead of copying more than 100 MB.
  const ParsedMessage message = ParsedMessage::parse(std::move(bytes));
  EXPECT_EQ(message.root().header("subject")->size(), 100u << 20);
  // The fields behind the huge line must still be found, so a length limit that ended the header
  // block early would fail here.
  EXPECT_EQ(message.root().charset(), "gbk");
  EXPECT_EQ(message.root().payload(), "body");
}

TEST(ParsedMessage, PartsStayValidWhenTheMessageMovesOrIsCopied) {
  // Short enough for the string's inline buffer, where a move copies bytes.
  std::optional<ParsedMessage> original = ParsedMessage::parse("A: b\r\n\r\nc");
  ParsedMessage moved = std::move(*original);
  // Destroys the moved-from message, so parts that still pointed into it would now dangle.
  original.reset();
  EXPECT_EQ(moved.root().header("a"), "b");
  EXPECT_EQ(moved.root().payload(), "c");
  std::vector<ParsedMessage> messages;
  for (int i = 0; i < 20; ++i) messages.push_back(load("client_mixed_rfc2231.eml"));  // vector growth moves them
  // The copy needs its own bytes and parts that refer to them, because clear() destroys the
  // message it was made from before the payload is read.
  const ParsedMessage copy = messages.front();
  messages.clear();
  EXPECT_EQ(copy.walk()[4].payload(), read_test_data("mail/files/invoice-2024-03.pdf"));
}

}  // namespace
}  // namespace orvane
