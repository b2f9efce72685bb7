#include "mailbox/reply_reader.h"

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>

#include "mailbox/mailbox_error.h"
#include "text/ascii.h"

namespace orvane {
namespace {

constexpr std::size_t kReadChunk = 64 * 1024;
constexpr std::size_t kUnreadableSize = SIZE_MAX;

// The size announced by a line that ends in "{n}", or nullopt when the line
// carries no literal. A size of more digits than any real one has comes back
// as kUnreadableSize, which no limit allows.
std::optional<std::size_t> announced_literal(std::string_view line) {
  if (line.empty() || line.back() != '}') return std::nullopt;
  const std::size_t open = line.rfind('{');
  if (open == std::string_view::npos) return std::nullopt;
  const std::string_view digits = line.substr(open + 1, line.size() - open - 2);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), is_ascii_digit)) {
    return std::nullopt;
  }
  if (digits.size() > 18) return kUnreadableSize;
  std::size_t size = 0;
  for (const char c : digits) size = size * 10 + static_cast<std::size_t>(c - '0');
  return size;
}

}  // namespace

ReplyReader::ReplyReader(Source source, ReplyLimits limits) : source_(std::move(source)), limits_(limits) {}

bool ReplyReader::fill() {
  if (start_ > kReadChunk || start_ == buffer_.size()) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  const std::size_t old_size = buffer_.size();
  buffer_.resize(old_size + kReadChunk);
  std::size_t received = 0;
  try {
    received = source_(buffer_.data() + old_size, kReadChunk);
  } catch (...) {
    buffer_.resize(old_size);
    throw;
  }
  buffer_.resize(old_size + received);
  return received > 0;
}

void ReplyReader::count(std::size_t bytes) {
  if (bytes > limits_.max_reply - reply_bytes_) {
    throw MailboxError(fmt::format("服务器回复过大（超过 {} 字节）", limits_.max_reply));
  }
  reply_bytes_ += bytes;
}

// The room to give a literal that is about to outgrow its buffer with `take`
// more bytes. It doubles as the bytes arrive, and once an eighth of the
// announced size is here it becomes the announced size: the last growth then
// copies an eighth of the message rather than half, and a 36 MB message does
// not sit in a 64 MB buffer. A server that announces more than it sends still
// makes us reserve no more than eight times what it sent.
std::size_t ReplyReader::literal_room(const std::string& literal, std::size_t take) const {
  const std::size_t arrived = literal.size() + take;
  const std::size_t announced = literal.size() + literal_left_;
  if (arrived >= announced / 8) return announced;
  return std::min(announced, std::max(2 * literal.capacity(), arrived));
}

std::optional<ServerResponse> ReplyReader::read() {
  for (;;) {
    if (literal_left_ > 0) {
      if (start_ == buffer_.size() && !fill()) {
        throw MailboxError(fmt::format("服务器在数据中途关闭了连接（还差 {} 字节）", literal_left_));
      }
      const std::size_t take = std::min(buffer_.size() - start_, literal_left_);
      std::string& literal = pending_.literals.back();
      if (literal.capacity() < literal.size() + take) literal.reserve(literal_room(literal, take));
      literal.append(buffer_, start_, take);
      start_ += take;
      literal_left_ -= take;
      continue;
    }

    const std::size_t line_feed = buffer_.find('\n', start_ + scanned_);
    if (line_feed == std::string::npos) {
      scanned_ = buffer_.size() - start_;
      if (scanned_ > limits_.max_line) {
        throw MailboxError(fmt::format("服务器回复行过长（超过 {} 字节）", limits_.max_line));
      }
      if (!fill()) {
        if (!in_response_ && scanned_ == 0) return std::nullopt;
        throw MailboxError("服务器在回复中途关闭了连接");
      }
      continue;
    }

    std::size_t end = line_feed;
    if (end > start_ && buffer_[end - 1] == '\r') --end;
    if (end - start_ > limits_.max_line) {
      throw MailboxError(fmt::format("服务器回复行过长（超过 {} 字节）", limits_.max_line));
    }
    count(line_feed + 1 - start_ + kElementCost);
    std::string text = buffer_.substr(start_, end - start_);
    start_ = line_feed + 1;
    scanned_ = 0;
    if (!in_response_) {
      pending_ = {};
      in_response_ = true;
    }

    const std::optional<std::size_t> literal = announced_literal(text);
    pending_.texts.push_back(std::move(text));
    if (!literal) {
      in_response_ = false;
      return std::move(pending_);
    }
    if (*literal > limits_.max_reply - reply_bytes_) {
      const std::string size = *literal == kUnreadableSize ? "超过 10^18" : std::to_string(*literal);
      throw MailboxError(fmt::format("服务器声明的数据过大（{} 字节，上限 {} 字节）", size, limits_.max_reply));
    }
    count(*literal + kElementCost);
    // Grown as the bytes arrive: a server that announces more than it sends
    // must not make us hold the announced size.
    pending_.literals.emplace_back().reserve(std::min(*literal, kReadChunk));
    literal_left_ = *literal;
  }
}

}  // namespace orvane
