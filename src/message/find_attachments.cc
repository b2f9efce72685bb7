/*
 * Walks the message's parts in order and sorts files into those to save and those passed over with
 * a reason. Most content is not copied here: an entry carries a function that fetches its bytes
 * when called. Those functions refer to the parts and bytes of the message, so the message must
 * stay alive and in place while the result is used. Files unpacked from a winmail.dat are the
 * exception and own their data. The options in the walk argument decide whether embedded images
 * are skipped, attached messages saved and winmail.dat files opened.
 */
#include "message/find_attachments.h"

#include <algorithm>
#include <array>
#include <memory>
#include <set>
#include <string_view>

#include <fmt/format.h>

#include "log/run_log.h"
#include "log/visible_text.h"
#include "message/header_words.h"
#include "mime/tnef_reader.h"
#include "text/ascii.h"

namespace orvane {
namespace {

// For these types a "name=" in Content-Type is not taken as a sign of an attachment.
constexpr std::array<std::string_view, 5> kBodyTypes = {"text/plain", "text/html", "multipart/mixed",
                                                        "multipart/alternative", "multipart/related"};

// Logs which test found the part to be an attachment; false when none did.
bool looks_like_attachment(const MimePart& part, const std::string& content_type,
                           const std::optional<std::string>& disposition, const std::optional<std::string>& filename) {
  // A case-sensitive search of the whole value; the tests run in order and only the first that
  // holds is logged.
  if (disposition && disposition->find("attachment") != std::string::npos) {
    log_message("通过Content-Disposition检测到附件");
    return true;
  }
  if (filename && !filename->empty()) {
    log_message("通过filename参数检测到附件");
    return true;
  }
  const bool body_type = std::find(kBodyTypes.begin(), kBodyTypes.end(), content_type) != kBodyTypes.end();
  // Reached only by parts without a usable file name, since the test above returns for the others.
  if (!body_type && part.header("Content-Type").value_or("").find("name=") != std::string_view::npos) {
    log_message("通过Content-Type检测到可能的附件");
    return true;
  }
  return false;
}

bool is_attached_message(const std::string& content_type) {
  return content_type == "message/rfc822" || content_type == "message/global";
}

// Either sign is enough, so a winmail.dat sent under a general type is recognised by its name.
bool is_winmail(const std::string& content_type, std::string_view name) {
  return content_type == "application/ms-tnef" || content_type == "application/vnd.ms-tnef" ||
         equals_ignoring_ascii_case(name, "winmail.dat");
}

std::function<std::optional<std::string>()> part_payload(const MimePart& part) {
  // Captures the part by reference and decodes it only when called, so the part must outlive the
  // function.
  return [&part] { return part.payload(); };
}

// "%3C" and friends undone; a "%" without two hex digits stays as it is.
std::string url_decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // "%3C" gives 3 * 16 + 12 = 60, which is "<". The bound needs both digits inside the text, so
    // a trailing "%3" is copied unchanged.
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The Content-IDs that the HTML texts of the message point at with "cid:"
// URLs, URL-decoded so that they compare with the Content-ID header as it is
// written (without its angle brackets).
std::set<std::string> cid_references(const ParsedMessage& message) {
  std::set<std::string> ids;
  for (const MimePart& part : message.walk()) {
    if (part.content_type() != "text/html") continue;
    const std::optional<std::string> html = part.payload();
    if (!html) continue;
    // The lowered copy serves only to find "cid:" in any case. Its offsets are used on the
    // original, where the ID keeps its own case.
    const std::string lower = to_ascii_lower(*html);
    for (std::size_t at = lower.find("cid:"); at != std::string::npos; at = lower.find("cid:", at + 4)) {
      const std::size_t begin = at + 4;
      // When nothing ends the URL, the end is npos and substr() cuts the oversized length down to
      // the rest of the text.
      const std::size_t end = html->find_first_of("\"'<> \t\r\n)", begin);
      const std::string id = url_decoded(std::string_view(*html).substr(begin, end - begin));
      if (!id.empty()) ids.insert(id);
    }
  }
  return ids;
}

// " <logo@x> " gives "logo@x". A missing or blank header gives an empty string, which
// embedded_reason() never looks up.
std::string content_id(const MimePart& part) {
  std::string_view id = part.header("Content-ID").value_or("");
  const std::size_t first = id.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return "";
  id = id.substr(first, id.find_last_not_of(" \t\r\n") - first + 1);
  if (id.size() >= 2 && id.front() == '<' && id.back() == '>') id = id.substr(1, id.size() - 2);
  return std::string(id);
}

// Why an image part counts as part of the text rather than a file, or
// nullopt for one that is filed.
std::optional<std::string> embedded_reason(const MimePart& part, const std::optional<std::string>& disposition,
                                           std::size_t size, const std::set<std::string>& referenced) {
  const std::string id = content_id(part);
  // A reference from the HTML decides alone, whatever the image's size or disposition.
  if (!id.empty() && referenced.contains(id)) return "HTML 正文以 cid: 引用";
  // A part without a disposition does not match here, and an inline image of exactly the limit is
  // filed.
  if (disposition == "inline" && size < kInlineImageLimit) {
    return fmt::format("内嵌显示且小于 {} 字节", kInlineImageLimit);
  }
  return std::nullopt;
}

// "报价单.eml" as it is, "转发：报价单" as "转发：报价单.eml".
std::string eml_name(std::string name) {
  const std::string_view extension = ".eml";
  // The length test comes first because the subtraction would wrap around for a name shorter than
  // ".eml".
  if (name.size() < extension.size() ||
      !equals_ignoring_ascii_case(std::string_view(name).substr(name.size() - extension.size()), extension)) {
    name += extension;
  }
  return name;
}

// The bytes of the attached message in `parts[index]`, exactly as they were
// attached (decoded when it was sent transfer-encoded).
std::function<std::optional<std::string>()> attached_payload(const MimePart& part) {
  if (const std::optional<std::string_view> attached = part.attached_message()) {
    // Holds only a view of the bytes until it is called and copies them then, so the text behind
    // the view must still exist.
    return [bytes = *attached]() -> std::optional<std::string> { return std::string(bytes); };
  }
  return part_payload(part);
}

// The decoded subject of the attached message in `parts[index]`, "无主题"
// when it has none.
std::string attached_subject(const std::vector<MimePart>& parts, std::size_t index) {
  std::optional<std::string_view> raw;
  std::optional<ParsedMessage> encoded;
  // In the walk's order the attached message's own top part follows directly after the part that
  // carries it, so the subject is read from there without parsing again.
  if (parts[index].attached_message() && index + 1 < parts.size()) {
    raw = parts[index + 1].header("Subject");
  } else if (std::optional<std::string> payload = parts[index].payload()) {
    // The parsed message is kept outside this block because the raw subject is a view into it and
    // is decoded only further down.
    encoded = ParsedMessage::parse(std::move(*payload));
    raw = encoded->root().header("Subject");
  }
  std::string subject = raw ? decode_mime_words(*raw) : std::string();
  return subject.empty() ? "无主题" : subject;
}

// The files inside a winmail.dat, or the winmail.dat itself when it cannot
// be read.
void open_winmail(const MimePart& part, const std::string& name, FoundAttachments& found) {
  const std::optional<std::string> payload = part.payload();
  TnefContents contents;
  try {
    // A part without a payload is read as an empty string, and a TnefError makes the whole file be
    // saved under its own name instead.
    contents = read_tnef(payload.value_or(""));
  } catch (const TnefError& e) {
    log_failure(fmt::format("无法读取 {} ({})，按原文件保存", mail_text(name), e.what()));
    found.attachments.push_back({name, part.content_type(), part_payload(part)});
    return;
  }
  log_message(fmt::format("打开 {}: 其中有 {} 个附件", mail_text(name), contents.attachments.size()));
  std::size_t number = 0;
  for (TnefAttachment& inner : contents.attachments) {
    // Counts named files too, so a nameless third one becomes "winmail 附件 3".
    ++number;
    // A name is all but always there; without one the file still needs a
    // name that tells where it came from.
    std::string inner_name = inner.name.value_or(fmt::format("winmail 附件 {}", number));
    // Logged before the moves below empty the data and the name.
    log_message(
        fmt::format("{} 中的附件: {}, 大小: {} 字节", mail_text(name), mail_text(inner_name), inner.data.size()));
    // Shared ownership lets copies of the function use one buffer, which lives as long as the last
    // of them; each call returns a fresh copy.
    auto data = std::make_shared<const std::string>(std::move(inner.data));
    found.attachments.push_back({std::move(inner_name), to_ascii_lower(inner.mime_type.value_or("")),
                                 [data]() -> std::optional<std::string> { return *data; }});
  }
  for (const TnefSkipped& skipped : contents.skipped) {
    const std::string inner_name = skipped.name.value_or("(无名称)");
    log_message(fmt::format("跳过 {} 中的 {}: {}", mail_text(name), mail_text(inner_name), skipped.reason));
    found.skipped.push_back({inner_name, fmt::format("{} 中的{}", name, skipped.reason)});
  }
  // Without this entry a winmail.dat that holds nothing would leave no trace in the result.
  if (contents.attachments.empty() && contents.skipped.empty()) {
    log_message(fmt::format("{} 中没有附件，不保存", mail_text(name)));
    found.skipped.push_back({name, "其中没有附件"});
  }
}

}  // namespace

FoundAttachments find_attachments(const ParsedMessage& message, const AttachmentWalk& walk) {
  log_message("开始检查邮件附件...");
  FoundAttachments found;
  // Collected before the loop because an image may come before the HTML that refers to it. With
  // the option off, the HTML is not decoded for this at all.
  const std::set<std::string> referenced =
      walk.skip_embedded_images ? cid_references(message) : std::set<std::string>();
  const std::vector<MimePart>& parts = message.walk();
  for (std::size_t index = 0; index < parts.size(); ++index) {
    const MimePart& part = parts[index];
    const std::string content_type = part.content_type();
    const std::optional<std::string> disposition = part.disposition();
    const std::optional<std::string> filename = part.filename();
    log_message(fmt::format("检查邮件部分 - Content-Type: {}, Content-Disposition: {}, Filename: {}",
                            mail_text(content_type), mail_text(disposition.value_or("None")),
                            mail_text(filename.value_or("None"))));
    const bool looks = looks_like_attachment(part, content_type, disposition, filename);
    // Tests the name as the header gives it; it is decoded further down, once the part is known to
    // be kept or skipped under it.
    const bool named = filename && !filename->empty();
    // The message itself is never an attached message, whatever its type.
    const bool attached_message = index > 0 && is_attached_message(content_type);
    // An attached message needs no file name, because its subject supplies one: "转发" is saved as
    // "转发.eml". With the option off, it falls through to the test below and is left out.
    if (attached_message && !named && walk.save_attached_messages) {
      const std::string name = eml_name(attached_subject(parts, index));
      log_message(fmt::format("检测到附带的邮件，按主题保存为: {}", mail_text(name)));
      found.attachments.push_back({name, content_type, attached_payload(part)});
      // Goes on to the next part, not past the attached message, so parts inside it that the walk
      // lists are examined in turn.
      continue;
    }
    // A name is required even when the part looks like an attachment; one without a name is
    // neither saved nor listed as skipped.
    if (!looks || !named) continue;

    std::string name = decode_mime_words(*filename);
    if (walk.skip_embedded_images && content_type.starts_with("image/")) {
      // The image is decoded here just to learn its size; a missing payload counts as 0 bytes.
      const std::size_t size = part.payload().value_or("").size();
      if (const std::optional<std::string> reason = embedded_reason(part, disposition, size, referenced)) {
        log_message(fmt::format("跳过内嵌图片: {}, 类型: {}, 大小: {} 字节（{}）", mail_text(name),
                                mail_text(content_type), size, *reason));
        found.skipped.push_back({std::move(name), fmt::format("内嵌图片，{}", *reason)});
        continue;
      }
    }
    log_message(fmt::format("确认检测到附件: {}", mail_text(*filename)));
    // Tested before winmail.dat, so an attached message is saved as an .eml file whatever its name
    // is.
    if (attached_message) {
      found.attachments.push_back({eml_name(std::move(name)), content_type, attached_payload(part)});
    } else if (walk.open_winmail && is_winmail(content_type, name)) {
      // May add several files, one, or only skipped entries. With the option off, a winmail.dat is
      // saved like any other file.
      open_winmail(part, name, found);
    } else {
      found.attachments.push_back({std::move(name), content_type, part_payload(part)});
    }
  }
  log_message(fmt::format("附件检查完成，共找到 {} 个附件", found.attachments.size()));
  return found;
}

}  // namespace orvane
