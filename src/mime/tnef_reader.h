#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// A reader of the attachment records of a TNEF stream (the winmail.dat that
// Outlook and Exchange send): which files it carries, under which names, with
// which bytes. The message itself (its RTF body, its recipients) is not read.
namespace orvane {

// Bounds that keep a hostile stream from costing more than its size.
inline constexpr std::size_t kMaxTnefAttachments = 1000;
inline constexpr std::size_t kMaxTnefProperties = 10000;

// A stream that is not TNEF or is damaged: what() says where, in words for
// the run log ("第 3 条记录的校验和不符").
class TnefError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One file carried in the stream.
struct TnefAttachment {
  // The long file name, else the short title, else the 8.3 name, decoded
  // to UTF-8; nullopt when the attachment has none.
  std::optional<std::string> name;
  // The MIME type the sender's mailer recorded, if any.
  std::optional<std::string> mime_type;
  std::string data;
};

// An attachment of the stream that holds no file of its own: a message
// attached as an Outlook item, or a record without data.
struct TnefSkipped {
  std::optional<std::string> name;
  std::string reason;
};

struct TnefContents {
  std::vector<TnefAttachment> attachments;
  std::vector<TnefSkipped> skipped;
};

// Reads every attachment of `bytes`. Names in 8-bit form are decoded from
// the stream's code page (its attOemCodepage record; Windows-1252 without
// one), UTF-16 names as they are. Every length is checked against what
// remains before anything is copied, and every record's checksum is checked,
// so a damaged stream is refused whole rather than half read. Throws
// TnefError.
TnefContents read_tnef(std::string_view bytes);

// Whether `code_page` (a Windows code page number) names a charset the text
// conversion knows, and which: 936 is "GBK", 65001 "UTF-8".
std::optional<std::string> charset_of_code_page(unsigned code_page);

}  // namespace orvane
