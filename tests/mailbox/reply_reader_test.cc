/*
 * Feeds byte streams to ReplyReader and checks how it cuts them into responses, each a list of
 * text lines with the literals that stood between them. The source passed to the reader decides
 * how many bytes a read yields, so a response can be split at awkward places. Further tests hold
 * the reader to its ReplyLimits, to its errors when the stream ends early, and to resuming after
 * its source throws.
 */
#include "mailbox/reply_reader.h"

#include <algorithm>
#include <memory>

#include <gtest/gtest.h>

#include "mailbox/mailbox_error.h"
#include "platform/console.h"

namespace orvane {
namespace {

using Texts = std::vector<std::string>;

// Hands out `bytes` at most `piece` bytes at a time, then the end of the
// stream.
ReplyReader::Source serve(std::string bytes, std::size_t piece) {
  // Kept behind a shared_ptr so that the non-mutable lambda can advance it and copies of the
  // source share one position.
  auto offset = std::make_shared<std::size_t>(0);
  return [bytes = std::move(bytes), piece, offset](char* data, std::size_t size) {
    // Once all bytes are handed out the last term is 0, and a return of 0 means the connection was
    // closed.
    const std::size_t n = std::min({piece, size, bytes.size() - *offset});
    std::copy_n(bytes.data() + *offset, n, data);
    *offset += n;
    return n;
  };
}

std::vector<ServerResponse> read_all(ReplyReader& reader) {
  std::vector<ServerResponse> responses;
  while (std::optional<ServerResponse> response = reader.read()) responses.push_back(std::move(*response));
  return responses;
}

TEST(ReplyReader, CutsResponsesAroundLiteralsWhateverTheChunks) {
  const std::string stream =
      "* OK ready\r\n"
      "* 1 FETCH (FLAGS (\\Seen))\r\n"
      // The literal holds a line end, a brace and what looks like a tagged line.
      "* 2 FETCH (BODY[] {24}\r\nA: {3}\r\nA0001 OK done)\r\n)\r\n"
      "* 3 FETCH (BODY[HEADER] {0}\r\n BODY[] {2}\r\nhi)\r\n"
      "A0001 OK bare line feed\n";
  // Single bytes split every line end and literal header, and 1 << 20 is more than the whole
  // stream, so one read can return it all.
  for (const std::size_t piece : {std::size_t{1}, std::size_t{5}, std::size_t{1} << 20}) {
    SCOPED_TRACE(piece);
    ReplyReader reader(serve(stream, piece));
    const std::vector<ServerResponse> responses = read_all(reader);
    ASSERT_EQ(responses.size(), 5u);
    EXPECT_EQ(responses[0].texts, Texts{"* OK ready"});
    EXPECT_TRUE(responses[0].literals.empty());
    EXPECT_EQ(responses[1].texts, Texts{"* 1 FETCH (FLAGS (\\Seen))"});
    EXPECT_EQ(responses[2].texts, (Texts{"* 2 FETCH (BODY[] {24}", ")"}));
    EXPECT_EQ(responses[2].literals, Texts{"A: {3}\r\nA0001 OK done)\r\n"});
    EXPECT_EQ(responses[3].texts, (Texts{"* 3 FETCH (BODY[HEADER] {0}", " BODY[] {2}", ")"}));
    EXPECT_EQ(responses[3].literals, (Texts{"", "hi"}));
    EXPECT_EQ(responses[4].texts, Texts{"A0001 OK bare line feed"});
  }
}

TEST(ReplyReader, RefusesWhatWouldOverrunOrIsCutShort) {
  struct Case {
    const char* name;
    std::string stream;
    const char* error;
  };
  const ReplyLimits limits{64, 1000};
  // A line may take 64 bytes and a reply 1000. In the first case 10 bytes are announced and 3
  // arrive, which leaves the 7 named in the error. The 30-digit size fits no 64-bit integer, so it
  // must be refused and not wrap to a small number.
  const Case cases[] = {
      {"closed inside a literal", "* 1 FETCH (BODY[] {10}\r\nabc", "服务器在数据中途关闭了连接（还差 7 字节）"},
      {"closed inside a line", "* OK no line end", "服务器在回复中途关闭了连接"},
      {"closed after a literal", "* 1 FETCH (BODY[] {3}\r\nabc", "服务器在回复中途关闭了连接"},
      {"line too long", "* OK " + std::string(100, 'x') + "\r\n", "服务器回复行过长（超过 64 字节）"},
      {"line too long without an end", "* OK " + std::string(100, 'x'), "服务器回复行过长（超过 64 字节）"},
      {"literal over the limit", "* 1 FETCH (BODY[] {5000}\r\nabc",
       "服务器声明的数据过大（5000 字节，上限 1000 字节）"},
      {"literal size beyond any number", "* 1 FETCH (BODY[] {123456789012345678901234567890}\r\n",
       "服务器声明的数据过大（超过 10^18 字节，上限 1000 字节）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReplyReader reader(serve(c.stream, 7), limits);
    try {
      read_all(reader);
      ADD_FAILURE() << "no failure";
    } catch (const MailboxError& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
  }
}

TEST(ReplyReader, BoundsTheBytesOfOneReply) {
  std::string stream;
  for (int i = 0; i < 30; ++i) stream += "* OK " + std::string(43, 'x') + "\r\n";  // 50 bytes each
  // Room for exactly 20 responses of 50 bytes with one element each, so the 21st read throws. The
  // second reader calls begin_reply before responses 0 and 20, which starts the count again, and
  // all 30 pass.
  const ReplyLimits limits{64, 20 * (50 + ReplyReader::kElementCost)};
  ReplyReader reader(serve(stream, 1000), limits);
  reader.begin_reply();
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(reader.read());
  EXPECT_THROW(reader.read(), MailboxError);

  ReplyReader fresh(serve(stream, 1000), limits);
  for (int i = 0; i < 30; ++i) {
    if (i % 20 == 0) fresh.begin_reply();
    ASSERT_TRUE(fresh.read());
  }
}

// Empty literals cost five bytes on the wire and two strings in memory: a
// response of many of them is stopped by what it costs, not by its bytes.
TEST(ReplyReader, ChargesEveryElementOfAResponse) {
  std::string stream = "* 1 FETCH (BODY[] {0}\r\n";
  for (int i = 0; i < 1000; ++i) stream += "{0}\r\n";
  stream += ")\r\n";
  // The stream has 23 + 5000 + 3 = 5026 bytes, so its bytes alone would stay within the limit.
  ASSERT_LT(stream.size(), 10'000u);
  ReplyReader reader(serve(stream, 1000), ReplyLimits{64, 10'000});
  try {
    reader.read();
    ADD_FAILURE() << "a response of 1,001 empty literals was read whole";
  } catch (const MailboxError& e) {
    EXPECT_STREQ(e.what(), "服务器回复过大（超过 10000 字节）");
  }
}

TEST(ReplyReader, GoesOnWhereAnInterruptStoppedIt) {
  const std::string stream = "* 1 FETCH (BODY[] {10}\r\n0123456789)\r\nA0001 OK done\r\n";
  std::size_t offset = 0;
  bool interrupted = false;
  ReplyReader reader([&](char* data, std::size_t size) -> std::size_t {
    // The literal starts at offset 24, so 4 of its 10 bytes have been handed out by now.
    if (offset == 28 && !interrupted) {  // in the middle of the literal
      interrupted = true;
      throw InterruptRequested{};
    }
    const std::size_t n = std::min({std::size_t{4}, size, stream.size() - offset});
    std::copy_n(stream.data() + offset, n, data);
    offset += n;
    return n;
  });
  EXPECT_THROW(reader.read(), InterruptRequested);
  // The source does not repeat what it gave before the throw, so the reader must have kept those
  // bytes.
  const std::optional<ServerResponse> fetch = reader.read();
  ASSERT_TRUE(fetch);
  EXPECT_EQ(fetch->literals, Texts{"0123456789"});
  EXPECT_EQ(fetch->texts.back(), ")");
  const std::optional<ServerResponse> tagged = reader.read();
  ASSERT_TRUE(tagged);
  EXPECT_EQ(tagged->texts, Texts{"A0001 OK done"});
}

}  // namespace
}  // namespace orvane
