#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// One response of the server, split around its literals:
// "* 1 FETCH (BODY[] {3}\r\nabc)\r\n" gives texts {"* 1 FETCH (BODY[] {3}", ")"}
// and literals {"abc"}. There is always one text more than literals; texts
// hold no line ends.
struct ServerResponse {
  std::vector<std::string> texts;
  std::vector<std::string> literals;
};

// Bounds that keep a hostile or broken server from exhausting memory.
struct ReplyLimits {
  // Bytes of one line outside literals.
  std::size_t max_line = std::size_t{1} << 20;
  // Bytes of all responses between two begin_reply() calls, literals
  // included: one command's whole reply. Each line and each literal is
  // charged ReplyReader::kElementCost on top of its bytes.
  std::size_t max_reply = std::size_t{1} << 30;
};

// Cuts the byte stream from the server into responses, reading {n} literals
// whole and exactly.
class ReplyReader {
 public:
  // Reads at most `size` bytes into `data`, waiting as the connection's time
  // limits allow; returns 0 once the server has closed. Throws on failure.
  using Source = std::function<std::size_t(char* data, std::size_t size)>;

  // What one element of a response (a line or a literal) costs in memory
  // besides its bytes: the string that holds it and its slot, with room for
  // the slots to grow. A response of a million empty literals is five bytes
  // each on the wire and almost all of this in memory.
  static constexpr std::size_t kElementCost = 2 * sizeof(std::string);

  explicit ReplyReader(Source source, ReplyLimits limits = {});

  // Starts the byte budget of a new command's reply.
  void begin_reply() { reply_bytes_ = 0; }

  // The next complete response, or nullopt when the server closed the
  // connection between responses. Throws MailboxError when it closed in the
  // middle of one, a line is too long, a literal too large or its size
  // unreadable. What the source throws passes through unchanged, and the
  // response under way is kept, so that after an interrupt the next call
  // goes on where this one stopped.
  std::optional<ServerResponse> read();

 private:
  bool fill();
  void count(std::size_t bytes);
  std::size_t literal_room(const std::string& literal, std::size_t take) const;

  Source source_;
  ReplyLimits limits_;
  std::string buffer_;
  std::size_t start_ = 0;    // first unconsumed byte of buffer_
  std::size_t scanned_ = 0;  // bytes after start_ known to hold no line feed
  std::size_t reply_bytes_ = 0;
  ServerResponse pending_;
  std::size_t literal_left_ = 0;
  bool in_response_ = false;
};

}  // namespace orvane
