#include "message/header_words.h"

#include <utility>

#include "mime/base64.h"
#include "text/ascii.h"
#include "text/charset.h"
#include "text/utf8.h"

namespace orvane {
namespace {

// White space and line breaks as lenient header decoders have long counted
// them: the ASCII controls 0x1C-0x1F included.
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || (c >= 0x1C && c <= 0x1F);
}

bool is_line_break(char c) { return c == '\n' || c == '\r' || c == '\v' || c == '\f' || (c >= 0x1C && c <= 0x1E); }

bool is_all_space(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (!is_space(c)) return false;
  }
  return true;
}

bool has_8bit(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  }
  return false;
}

struct EncodedWord {
  std::size_t begin;
  std::size_t end;
  std::string_view charset;
  char encoding;
  std::string_view text;
  std::string bytes;  // decoded
};

// The first "=?charset?B|Q?text?=" that starts at or after `from`: the
// charset runs to the first question mark, the text to the first "?=".
// Linear over a whole line: each failed start scans no further than the next
// "=?", and once no "?=" follows, no later start can match either.
std::optional<EncodedWord> find_encoded_word(std::string_view line, std::size_t from) {
  std::size_t start = line.find("=?", from);
  while (start != std::string_view::npos) {
    const std::size_t question = line.find('?', start + 2);
    if (question == std::string_view::npos) return std::nullopt;
    if (question + 2 < line.size() && line[question + 2] == '?' &&
        std::string_view("bBqQ").find(line[question + 1]) != std::string_view::npos) {
      const std::size_t text_begin = question + 3;
      const std::size_t close = line.find("?=", text_begin);
      if (close == std::string_view::npos) return std::nullopt;
      return EncodedWord{start,
                         close + 2,
                         line.substr(start + 2, question - start - 2),
                         line[question + 1],
                         line.substr(text_begin, close - text_begin),
                         {}};
    }
    start = line.find("=?", start + 1);
  }
  return std::nullopt;
}

std::string decode_q(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '_') {
      out += ' ';
    } else if (c == '=' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

// Lower-case charset of an encoded word, without an RFC 2231 language
// ("utf-8*zh-cn" is "utf-8").
std::string charset_label(std::string_view charset) { return to_ascii_lower(charset.substr(0, charset.find('*'))); }

// The bytes of an encoded word; nullopt for B text that is not base64 even
// after padding.
std::optional<std::string> decoded_bytes(const EncodedWord& word) {
  if (word.encoding == 'q' || word.encoding == 'Q') return decode_q(word.text);
  return decode_base64_word(word.text);
}

// The first encoded word at or after `from` whose text decodes. A malformed
// one is not an encoded word at all: it stays in the text as written and
// decoding goes on after it, so that one bad word cannot make a whole
// header, and with it the message, unreadable.
std::optional<EncodedWord> find_decodable_word(std::string_view line, std::size_t from) {
  for (std::optional<EncodedWord> word; (word = find_encoded_word(line, from));) {
    if (std::optional<std::string> bytes = decoded_bytes(*word)) {
      word->bytes = std::move(*bytes);
      return word;
    }
    from = word->end;
  }
  return std::nullopt;
}

struct Word {
  std::string_view text;  // unencoded text, or the encoded text of a word
  std::optional<EncodedWord> encoded;
};

// Calls take(word) for the unencoded pieces and encoded words of every line
// in order; a line break and the white space that opens the next line are
// dropped. Returns whether any encoded word was met.
template <class Take>
bool for_each_word(std::string_view value, Take take) {
  bool any_encoded = false;
  std::size_t line_begin = 0;
  for (;;) {
    std::size_t line_end = line_begin;
    while (line_end < value.size() && !is_line_break(value[line_end])) ++line_end;
    const std::string_view line = value.substr(line_begin, line_end - line_begin);
    bool first = true;
    std::size_t pos = 0;
    for (;;) {
      std::optional<EncodedWord> word = find_decodable_word(line, pos);
      std::string_view plain = line.substr(pos, (word ? word->begin : line.size()) - pos);
      if (first) {
        while (!plain.empty() && is_space(plain.front())) plain.remove_prefix(1);
        first = false;
      }
      if (!plain.empty()) take(Word{plain, std::nullopt});
      if (!word) break;
      any_encoded = true;
      pos = word->end;
      const std::string_view text = word->text;
      take(Word{text, std::move(word)});
    }
    if (line_end == value.size()) return any_encoded;
    const bool crlf = value[line_end] == '\r' && line_end + 1 < value.size() && value[line_end + 1] == '\n';
    line_begin = line_end + (crlf ? 2 : 1);
  }
}

// Joins words into fragments and converts each fragment once it is
// complete, holding no more than one fragment and two words at a time.
class Decoder {
 public:
  void take(Word word) {
    // White space between two encoded words is not part of the text.
    if (count_ >= 2 && word.encoded && before_last_.encoded && is_all_space(last_.text)) last_dropped_ = true;
    if (count_ >= 1 && !last_dropped_) add(last_);
    before_last_ = std::move(last_);
    last_ = std::move(word);
    last_dropped_ = false;
    ++count_;
  }

  std::string finish() {
    if (count_ >= 1 && !last_dropped_) add(last_);
    flush();
    return std::move(out_);
  }

 private:
  // Neighbours with one charset are joined before conversion, so that a
  // character split over two encoded words comes out whole; unencoded
  // pieces that met across a line break are joined with a space.
  void add(const Word& word) {
    std::optional<std::string> charset;
    if (word.encoded) charset = charset_label(word.encoded->charset);
    if (started_ && charset == charset_) {
      if (!charset) bytes_ += ' ';
    } else {
      flush();
      charset_ = std::move(charset);
      started_ = true;
    }
    if (word.encoded) {
      bytes_ += word.encoded->bytes;
    } else {
      bytes_ += word.text;
    }
  }

  void flush() {
    if (!started_) return;
    std::optional<std::string> text;
    if (charset_) text = convert_strict(bytes_, *charset_);
    out_ += text ? *text : utf8_dropping_invalid(bytes_);
    bytes_.clear();
    started_ = false;
  }

  Word before_last_;
  Word last_;
  bool last_dropped_ = false;
  std::size_t count_ = 0;
  bool started_ = false;
  std::optional<std::string> charset_;  // of the fragment being gathered; none for unencoded text
  std::string bytes_;
  std::string out_;
};

}  // namespace

std::string decode_mime_words(std::optional<std::string_view> raw) {
  if (!raw || raw->empty()) return "";
  // A header sent unencoded in 8-bit form is read as UTF-8 as a whole; the
  // encoded words in it are left as they are.
  if (has_8bit(*raw)) return utf8_dropping_invalid(*raw);
  Decoder decoder;
  if (!for_each_word(*raw, [&](Word word) { decoder.take(std::move(word)); })) return std::string(*raw);
  return decoder.finish();
}

}  // namespace orvane
