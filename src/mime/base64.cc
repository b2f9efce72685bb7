#include "mime/base64.h"

#include <array>
#include <cstdint>

namespace orvane {
namespace {

constexpr std::uint8_t kPad = 64;
constexpr std::uint8_t kSkip = 128;

constexpr std::array<std::uint8_t, 256> make_table() {
  std::array<std::uint8_t, 256> table{};
  for (auto& entry : table) entry = kSkip;
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i)
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
  table['='] = kPad;
  return table;
}

constexpr std::array<std::uint8_t, 256> kTable = make_table();

}  // namespace

std::string decode_base64(std::string_view encoded) {
  std::string out(encoded.size() / 4 * 3 + 3, '\0');
  char* o = out.data();
  const auto* p = reinterpret_cast<const unsigned char*>(encoded.data());
  const auto* const end = p + encoded.size();
  std::uint32_t group = 0;
  int filled = 0;
  while (p < end) {
    // Clean input is whole groups of four between line breaks: take them four
    // at a time and fall back to one character at a time only at a break,
    // a stray character or the padding.
    if (filled == 0) {
      while (end - p >= 4) {
        const std::uint32_t a = kTable[p[0]], b = kTable[p[1]], c = kTable[p[2]], d = kTable[p[3]];
        if ((a | b | c | d) & (kPad | kSkip)) break;
        const std::uint32_t v = (a << 18) | (b << 12) | (c << 6) | d;
        o[0] = static_cast<char>(v >> 16);
        o[1] = static_cast<char>(v >> 8);
        o[2] = static_cast<char>(v);
        o += 3;
        p += 4;
      }
      if (p == end) break;
    }
    const std::uint8_t value = kTable[*p++];
    if (value < 64) {
      group = (group << 6) | value;
      if (++filled == 4) {
        o[0] = static_cast<char>(group >> 16);
        o[1] = static_cast<char>(group >> 8);
        o[2] = static_cast<char>(group);
        o += 3;
        group = 0;
        filled = 0;
      }
    } else if (value == kPad && filled >= 2) {
      break;  // anything after the padding is not part of the data
    }
  }
  if (filled == 2) {
    *o++ = static_cast<char>(group >> 4);
  } else if (filled == 3) {
    *o++ = static_cast<char>(group >> 10);
    *o++ = static_cast<char>(group >> 2);
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
  return out;
}

std::optional<std::string> decode_base64_word(std::string_view text) {
  std::string padded(text);
  if (padded.size() % 4 != 0) padded.append(4 - padded.size() % 4, '=');
  std::string out;
  out.reserve(padded.size() / 4 * 3);
  std::uint32_t left = 0;
  int position = 0;
  int pads = 0;
  for (const char ch : padded) {
    const std::uint8_t value = kTable[static_cast<unsigned char>(ch)];
    if (value == kPad) {
      // A group of two or three characters is closed only by enough padding
      // to fill it; a lone "=" inside a group is skipped.
      if (position >= 2 && position + ++pads >= 4) return out;
      continue;
    }
    if (value == kSkip) continue;
    pads = 0;
    switch (position) {
      case 0:
        left = value;
        position = 1;
        break;
      case 1:
        out += static_cast<char>((left << 2) | (value >> 4));
        left = value & 0x0F;
        position = 2;
        break;
      case 2:
        out += static_cast<char>((left << 4) | (value >> 2));
        left = value & 0x03;
        position = 3;
        break;
      default:
        out += static_cast<char>((left << 6) | value);
        position = 0;
        break;
    }
  }
  if (position != 0) return std::nullopt;
  return out;
}

}  // namespace orvane
