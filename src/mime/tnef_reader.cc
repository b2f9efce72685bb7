#include "mime/tnef_reader.h"

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>

#include "text/charset.h"

namespace orvane {
namespace {

constexpr std::uint32_t kSignature = 0x223E9F78;

constexpr std::uint8_t kMessageLevel = 1;
constexpr std::uint8_t kAttachmentLevel = 2;

// Records, as the 32-bit id whose high word is the type and low word the
// record: only the ones that describe an attachment are read.
constexpr std::uint32_t kOemCodepage = 0x00069007;
constexpr std::uint32_t kAttachRendData = 0x00069002;
constexpr std::uint32_t kAttachTitle = 0x00018010;
constexpr std::uint32_t kAttachData = 0x0006800F;
constexpr std::uint32_t kAttachment = 0x00069005;

// MAPI property types and the ids of the properties read.
constexpr std::uint16_t kMultiValued = 0x1000;
constexpr std::uint16_t kTypeString8 = 0x001E;
constexpr std::uint16_t kTypeUnicode = 0x001F;
constexpr std::uint16_t kTypeBinary = 0x0102;
constexpr std::uint16_t kTypeObject = 0x000D;
constexpr std::uint16_t kTypeLong = 0x0003;
constexpr std::uint16_t kFirstNamedId = 0x8000;

constexpr std::uint16_t kDisplayName = 0x3001;
constexpr std::uint16_t kAttachDataId = 0x3701;
constexpr std::uint16_t kAttachFilename = 0x3704;
constexpr std::uint16_t kAttachMethod = 0x3705;
constexpr std::uint16_t kAttachLongFilename = 0x3707;
constexpr std::uint16_t kAttachMimeTag = 0x370E;

constexpr std::uint32_t kMethodEmbeddedMessage = 5;
constexpr std::uint32_t kMethodOle = 6;

// Reads little-endian values from a span whose every read is checked
// against what remains; a short span throws `short_text`.
class Cursor {
 public:
  Cursor(std::string_view bytes, std::string short_text) : bytes_(bytes), short_text_(std::move(short_text)) {}

  std::size_t remaining() const { return bytes_.size() - pos_; }
  bool at_end() const { return pos_ == bytes_.size(); }

  std::string_view take(std::size_t count) {
    if (count > remaining()) throw TnefError(short_text_);
    const std::string_view taken = bytes_.substr(pos_, count);
    pos_ += count;
    return taken;
  }
  std::uint8_t u8() { return static_cast<std::uint8_t>(take(1)[0]); }
  std::uint16_t u16() {
    const std::string_view b = take(2);
    return static_cast<std::uint16_t>(byte(b, 0) | byte(b, 1) << 8);
  }
  std::uint32_t u32() {
    const std::string_view b = take(4);
    return byte(b, 0) | byte(b, 1) << 8 | byte(b, 2) << 16 | byte(b, 3) << 24;
  }
  // A value of `size` bytes padded to a multiple of four.
  std::string_view padded(std::size_t size) {
    const std::string_view value = take(size);
    take((4 - size % 4) % 4);
    return value;
  }

 private:
  static std::uint32_t byte(std::string_view b, std::size_t i) { return static_cast<unsigned char>(b[i]); }

  std::string_view bytes_;
  std::size_t pos_ = 0;
  std::string short_text_;
};

// A text property as it stood: 8-bit in the stream's code page, or UTF-16.
struct RawText {
  std::string_view bytes;
  bool utf16 = false;
};

// What the records of one attachment said, kept raw until the code page of
// the stream is known (it may follow the attachments).
struct RawAttachment {
  std::optional<std::string_view> title;
  std::optional<std::string_view> data;
  std::optional<RawText> long_name;
  std::optional<RawText> short_name;
  std::optional<RawText> display_name;
  std::optional<RawText> mime_tag;
  std::optional<std::string_view> data_bin;
  std::optional<std::uint32_t> method;
};

// Byte size of one value of a fixed-size property type, padding included;
// nullopt for a type of variable size or one not known.
std::optional<std::size_t> fixed_size(std::uint16_t type) {
  switch (type) {
    case 0x0002:  // 16-bit integer, padded
    case 0x0003:  // 32-bit integer
    case 0x0004:  // float
    case 0x000A:  // error code
    case 0x000B:  // boolean, padded
      return 4;
    case 0x0005:  // double
    case 0x0006:  // currency
    case 0x0007:  // application time
    case 0x0014:  // 64-bit integer
    case 0x0040:  // file time
      return 8;
    case 0x0048:  // GUID
      return 16;
    default:
      return std::nullopt;
  }
}

bool variable_size(std::uint16_t type) {
  return type == kTypeString8 || type == kTypeUnicode || type == kTypeBinary || type == kTypeObject;
}

std::optional<RawText> as_text(std::uint16_t type, std::string_view value) {
  if (type == kTypeString8) return RawText{value, false};
  if (type == kTypeUnicode) return RawText{value, true};
  return std::nullopt;
}

// Reads the MAPI properties of an attAttachment record into `attachment`.
// Only the first value of each property is kept. A property of a type whose
// size is not known ends the reading: what was read before it still counts,
// and the title stands in for a long name that was not reached.
void read_properties(std::string_view block, RawAttachment& attachment, std::size_t record) {
  Cursor cursor(block, fmt::format("第 {} 条记录的属性不完整", record));
  const std::uint32_t count = cursor.u32();
  if (count > kMaxTnefProperties) {
    throw TnefError(fmt::format("第 {} 条记录有 {} 个属性，超过上限 {}", record, count, kMaxTnefProperties));
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint16_t full_type = cursor.u16();
    const std::uint16_t id = cursor.u16();
    if (id >= kFirstNamedId) {
      cursor.take(16);  // the property set's GUID
      const std::uint32_t kind = cursor.u32();
      if (kind == 0) {
        cursor.u32();
      } else if (kind == 1) {
        cursor.padded(cursor.u32());
      } else {
        return;
      }
    }
    const bool multi = (full_type & kMultiValued) != 0;
    const std::uint16_t type = static_cast<std::uint16_t>(full_type & ~kMultiValued);
    if (const std::optional<std::size_t> size = fixed_size(type)) {
      const std::uint32_t values = multi ? cursor.u32() : 1;
      if (values > cursor.remaining() / *size) throw TnefError(fmt::format("第 {} 条记录的属性不完整", record));
      for (std::uint32_t v = 0; v < values; ++v) {
        const std::string_view value = cursor.take(*size);
        if (v == 0 && !multi && id == kAttachMethod && type == kTypeLong) {
          Cursor method(value, "");
          attachment.method = method.u32();
        }
      }
      continue;
    }
    if (!variable_size(type)) return;
    // Variable-size values carry their count even when single.
    const std::uint32_t values = cursor.u32();
    if (values > cursor.remaining() / 4) throw TnefError(fmt::format("第 {} 条记录的属性不完整", record));
    for (std::uint32_t v = 0; v < values; ++v) {
      const std::string_view value = cursor.padded(cursor.u32());
      if (v != 0 || multi) continue;
      switch (id) {
        case kAttachLongFilename:
          attachment.long_name = as_text(type, value);
          break;
        case kAttachFilename:
          attachment.short_name = as_text(type, value);
          break;
        case kDisplayName:
          attachment.display_name = as_text(type, value);
          break;
        case kAttachMimeTag:
          attachment.mime_tag = as_text(type, value);
          break;
        case kAttachDataId:
          if (type == kTypeBinary) attachment.data_bin = value;
          break;
        default:
          break;
      }
    }
  }
}

std::string decode_8bit(std::string_view bytes, const std::string& charset) {
  // 8-bit texts end at their NUL; what follows is padding.
  bytes = bytes.substr(0, bytes.find('\0'));
  try {
    return convert_replacing_invalid(bytes, charset);
  } catch (const UnsupportedCharset&) {
    return convert_replacing_invalid(bytes, "windows-1252");
  }
}

std::optional<std::string> decode(const std::optional<RawText>& raw, const std::string& charset) {
  if (!raw) return std::nullopt;
  std::string text;
  if (raw->utf16) {
    text = convert_replacing_invalid(raw->bytes, "UTF-16LE");
    text = text.substr(0, text.find('\0'));
  } else {
    text = decode_8bit(raw->bytes, charset);
  }
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<std::string> first_name(const RawAttachment& raw, const std::string& charset) {
  if (std::optional<std::string> name = decode(raw.long_name, charset)) return name;
  if (raw.title) {
    if (std::optional<std::string> name = decode(RawText{*raw.title, false}, charset)) return name;
  }
  if (std::optional<std::string> name = decode(raw.short_name, charset)) return name;
  return decode(raw.display_name, charset);
}

}  // namespace

std::optional<std::string> charset_of_code_page(unsigned code_page) {
  switch (code_page) {
    case 0:
      return std::nullopt;
    case 65001:
      return "UTF-8";
    case 20127:
      return "US-ASCII";
    case 936:
      return "GBK";
    case 54936:
      return "GB18030";
    case 950:
      return "Big5";
    case 932:
      return "windows-31j";
    case 20866:
      return "KOI8-R";
    case 21866:
      return "KOI8-U";
    case 50220:
      return "ISO-2022-JP";
    case 51932:
      return "EUC-JP";
    case 51949:
      return "EUC-KR";
    default:
      break;
  }
  if (code_page == 874 || code_page == 949 || (code_page >= 1250 && code_page <= 1258)) {
    return fmt::format("windows-{}", code_page);
  }
  if (code_page >= 28591 && code_page <= 28606) return fmt::format("ISO-8859-{}", code_page - 28590);
  // The OEM pages of the console (437, 850, 866, ...) by ICU's names.
  return fmt::format("cp{}", code_page);
}

TnefContents read_tnef(std::string_view bytes) {
  Cursor cursor(bytes, "数据不完整");
  if (bytes.size() < 6 || cursor.u32() != kSignature) throw TnefError("不是 TNEF 数据（签名不符）");
  cursor.u16();  // the legacy key, which nothing needs

  std::string charset = "windows-1252";
  std::vector<RawAttachment> raw;
  for (std::size_t record = 1; !cursor.at_end(); ++record) {
    Cursor header(cursor.take(std::min<std::size_t>(9, cursor.remaining())), "");
    if (header.remaining() < 9) throw TnefError(fmt::format("第 {} 条记录不完整", record));
    const std::uint8_t level = header.u8();
    const std::uint32_t id = header.u32();
    const std::uint32_t length = header.u32();
    if (length > cursor.remaining() || cursor.remaining() - length < 2) {
      throw TnefError(fmt::format("第 {} 条记录的长度 {} 超出数据", record, length));
    }
    const std::string_view data = cursor.take(length);
    const std::uint16_t checksum = cursor.u16();
    std::uint32_t sum = 0;
    for (const char c : data) sum += static_cast<unsigned char>(c);
    if (static_cast<std::uint16_t>(sum & 0xFFFF) != checksum) {
      throw TnefError(fmt::format("第 {} 条记录的校验和不符", record));
    }

    if (level == kMessageLevel) {
      if (id == kOemCodepage && data.size() >= 4) {
        Cursor page(data, "");
        if (const std::optional<std::string> named = charset_of_code_page(page.u32())) charset = *named;
      }
      continue;
    }
    if (level != kAttachmentLevel) throw TnefError(fmt::format("第 {} 条记录的级别 {} 未知", record, level));

    // Each attachment opens with its rendering record; one that does not
    // still gets a place of its own.
    if (id == kAttachRendData || raw.empty()) {
      if (raw.size() == kMaxTnefAttachments) {
        throw TnefError(fmt::format("附件超过 {} 个", kMaxTnefAttachments));
      }
      raw.emplace_back();
    }
    RawAttachment& current = raw.back();
    switch (id) {
      case kAttachTitle:
        current.title = data;
        break;
      case kAttachData:
        current.data = data;
        break;
      case kAttachment:
        read_properties(data, current, record);
        break;
      default:
        break;
    }
  }

  TnefContents contents;
  for (const RawAttachment& attachment : raw) {
    std::optional<std::string> name = first_name(attachment, charset);
    if (attachment.method == kMethodEmbeddedMessage) {
      contents.skipped.push_back({std::move(name), "附带的 Outlook 邮件，不读取其内容"});
      continue;
    }
    if (attachment.method == kMethodOle) {
      contents.skipped.push_back({std::move(name), "嵌入的 OLE 对象，不是文件"});
      continue;
    }
    const std::optional<std::string_view> data = attachment.data ? attachment.data : attachment.data_bin;
    if (!data) {
      contents.skipped.push_back({std::move(name), "没有数据"});
      continue;
    }
    contents.attachments.push_back({std::move(name), decode(attachment.mime_tag, charset), std::string(*data)});
  }
  return contents;
}

}  // namespace orvane
