#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Builds TNEF streams (winmail.dat) byte by byte for tests, the way Outlook
// lays them out: the signature and key, then records of level, id, length,
// data and checksum, and per attachment a rendering record, its title, its
// data and a block of MAPI properties.
namespace orvane::test_support {

inline void put_u16(std::string& out, std::uint32_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

inline void put_u32(std::string& out, std::uint32_t value) {
  put_u16(out, value & 0xFFFF);
  put_u16(out, value >> 16);
}

// UTF-16LE bytes of `text`, ended by a NUL as Outlook writes them.
inline std::string utf16le(std::u16string_view text) {
  std::string out;
  for (const char16_t unit : text) put_u16(out, unit);
  put_u16(out, 0);
  return out;
}

// A block of MAPI properties (the data of an attAttachment record).
class MapiProperties {
 public:
  // A property of variable size (8-bit or UTF-16 text, binary): one value.
  MapiProperties& variable(std::uint16_t type, std::uint16_t id, std::string_view value) {
    put_u16(body_, type);
    put_u16(body_, id);
    put_u32(body_, 1);
    put_u32(body_, static_cast<std::uint32_t>(value.size()));
    body_ += value;
    body_.append((4 - value.size() % 4) % 4, '\0');
    ++count_;
    return *this;
  }
  MapiProperties& long_value(std::uint16_t id, std::uint32_t value) {
    put_u16(body_, 0x0003);
    put_u16(body_, id);
    put_u32(body_, value);
    ++count_;
    return *this;
  }
  // A named property (id 0x8000 and up) of a name given as a string, with a
  // 32-bit value: what a reader must step over.
  MapiProperties& named_long(std::u16string_view name, std::uint32_t value) {
    put_u16(body_, 0x0003);
    put_u16(body_, 0x8001);
    body_.append(16, '\x11');  // the property set's GUID
    put_u32(body_, 1);         // named by a string
    const std::string bytes = utf16le(name);
    put_u32(body_, static_cast<std::uint32_t>(bytes.size()));
    body_ += bytes;
    body_.append((4 - bytes.size() % 4) % 4, '\0');
    put_u32(body_, value);
    ++count_;
    return *this;
  }
  MapiProperties& long_name_utf16(std::u16string_view name) { return variable(0x001F, 0x3707, utf16le(name)); }
  MapiProperties& long_name_8bit(std::string_view name) { return variable(0x001E, 0x3707, std::string(name) + '\0'); }
  MapiProperties& mime_tag(std::string_view type) { return variable(0x001E, 0x370E, std::string(type) + '\0'); }

  std::string bytes() const {
    std::string out;
    put_u32(out, count_);
    return out + body_;
  }

 private:
  std::uint32_t count_ = 0;
  std::string body_;
};

class TnefBuilder {
 public:
  TnefBuilder() {
    put_u32(bytes_, 0x223E9F78);
    put_u16(bytes_, 0x0001);
    // What Outlook writes first: the version and the message's code page.
    std::string version;
    put_u32(version, 0x00010000);
    record(1, 0x00089006, version);
  }

  // One record, its checksum the sum of its data bytes.
  TnefBuilder& record(std::uint8_t level, std::uint32_t id, std::string_view data) {
    bytes_ += static_cast<char>(level);
    put_u32(bytes_, id);
    put_u32(bytes_, static_cast<std::uint32_t>(data.size()));
    bytes_ += data;
    std::uint32_t sum = 0;
    for (const char c : data) sum += static_cast<unsigned char>(c);
    put_u16(bytes_, sum & 0xFFFF);
    return *this;
  }

  TnefBuilder& code_page(std::uint32_t page) {
    std::string data;
    put_u32(data, page);
    put_u32(data, 0);
    return record(1, 0x00069007, data);
  }

  // One attachment: rendering record, title (8-bit, as the code page has
  // it), data when given, and the property block when given.
  TnefBuilder& attachment(std::string_view title, std::optional<std::string_view> data,
                          const std::optional<MapiProperties>& properties = std::nullopt) {
    std::string rendering;
    put_u16(rendering, 0x0001);  // a file
    put_u32(rendering, 0xFFFFFFFF);
    put_u16(rendering, 0xFFFF);
    put_u16(rendering, 0xFFFF);
    put_u32(rendering, 0);
    record(2, 0x00069002, rendering);
    record(2, 0x00018010, std::string(title) + '\0');
    if (data) record(2, 0x0006800F, *data);
    if (properties) record(2, 0x00069005, properties->bytes());
    return *this;
  }

  std::string bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

}  // namespace orvane::test_support
