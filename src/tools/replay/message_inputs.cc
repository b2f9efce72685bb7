/*
 * Turns command-line inputs into mail bytes in two steps: message_files expands one input into
 * file paths, and read_message_file loads one path, checks that it begins like a single message
 * and evens out its line ends. The steps share no state. A path that is not a folder passes the
 * first step with its content unexamined, so a file that is not mail is refused only when it is
 * read.
 */
#include "tools/replay/message_inputs.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fmt/format.h>

#include "platform/path.h"
#include "text/ascii.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

// A missing or inaccessible path counts as no folder: the error_code overload returns false
// instead of throwing.
bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// The regular files of `folder` that `wanted` accepts, as paths.
template <typename Wanted>
std::vector<fs::path> files_in(const fs::path& folder, const Wanted& wanted) {
  std::vector<fs::path> files;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) throw InputError(fmt::format("无法读取文件夹: {}", ec.message()));
  for (const fs::directory_entry& entry : it) {
    std::error_code type_ec;
    // An entry whose type cannot be determined is skipped, so it does not fail the whole folder.
    if (!entry.is_regular_file(type_ec)) continue;
    const std::string name = path_to_utf8(entry.path().filename());
    if (wanted(name)) files.push_back(entry.path());
  }
  return files;
}

std::vector<std::string> sorted_by_name(std::vector<fs::path> files) {
  // Compares file names without their folders, so cur/ and new/ interleave: cur/2 and new/1 come
  // out as new/1, cur/2.
  std::sort(files.begin(), files.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
  std::vector<std::string> paths;
  for (const fs::path& file : files) paths.push_back(path_to_utf8(file));
  return paths;
}

bool has_bare_line_feed(std::string_view bytes) {
  for (std::size_t at = bytes.find('\n'); at != std::string_view::npos; at = bytes.find('\n', at + 1)) {
    // A line feed at offset 0 has nothing before it and counts as bare; testing that first also
    // keeps at - 1 from wrapping round.
    if (at == 0 || bytes[at - 1] != '\r') return true;
  }
  return false;
}

std::string crlf_line_ends(std::string bytes) {
  // Mail saved from a client mostly has CR LF already: no copy then.
  if (!has_bare_line_feed(bytes)) return bytes;
  std::string out;
  // Leaves room for one added CR per 32 bytes; text with shorter lines still converts, the string
  // just grows again.
  out.reserve(bytes.size() + bytes.size() / 32);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Looks back in the input, not in the output, so "\n\n" becomes two CR LF pairs and an
    // existing CR LF gains no second CR.
    if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) out += '\r';
    out += bytes[i];
  }
  return out;
}

}  // namespace

std::vector<std::string> message_files(const std::string& input) {
  const fs::path path = path_from_utf8(input);
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (ec || !fs::exists(status)) {
    // A missing path may arrive with or without an error code; both give the short text, and other
    // errors keep the system's reason.
    throw InputError(ec && ec != std::errc::no_such_file_or_directory ? fmt::format("无法访问: {}", ec.message())
                                                                      : std::string("不存在"));
  }
  if (!fs::is_directory(status)) return {input};

  // Tested before the .eml search, because files in a Maildir need no extension. Both subfolders
  // must be there; with only one, the folder is treated as an ordinary one.
  if (is_folder(path / "cur") && is_folder(path / "new")) {
    const auto visible = [](const std::string& name) { return !name.starts_with("."); };
    std::vector<fs::path> files = files_in(path / "cur", visible);
    std::vector<fs::path> fresh = files_in(path / "new", visible);
    files.insert(files.end(), fresh.begin(), fresh.end());
    return sorted_by_name(std::move(files));  // an empty Maildir is no failure
  }
  std::vector<fs::path> files =
      files_in(path, [](const std::string& name) { return to_ascii_lower(name).ends_with(".eml"); });
  if (files.empty()) throw InputError("文件夹中没有 .eml 文件，也不是 Maildir（没有 cur 和 new 子文件夹）");
  return sorted_by_name(std::move(files));
}

bool begins_with_header_field(std::string_view bytes) {
  std::size_t pos = 0;
  // A field name is printable ASCII without the colon.
  while (pos < bytes.size() && bytes[pos] > ' ' && bytes[pos] < 127 && bytes[pos] != ':') ++pos;
  // Nothing was accepted as a name: the bytes are empty or start with a blank, a control
  // character, a colon or a non-ASCII byte such as a byte-order mark.
  if (pos == 0) return false;
  while (pos < bytes.size() && (bytes[pos] == ' ' || bytes[pos] == '\t')) ++pos;
  return pos < bytes.size() && bytes[pos] == ':';
}

std::string read_message_file(const std::string& path_text) {
  const fs::path path = path_from_utf8(path_text);
  // Read in one piece where the size is known: message files run to tens of
  // megabytes, and a character at a time costs more than the parsing.
  std::error_code size_ec;
  const std::uintmax_t size = fs::file_size(path, size_ec);
  if (size_ec && is_folder(path)) throw InputError("是文件夹，不是邮件文件");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw InputError(fmt::format("无法打开: {}", std::generic_category().message(errno)));
  std::string bytes;
  if (!size_ec && size > 0) {
    bytes.resize(static_cast<std::size_t>(size));
    in.read(bytes.data(), static_cast<std::streamsize>(size));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    // Reading exactly `size` bytes does not set end-of-file. Peeking does so if nothing follows;
    // otherwise the stream stays good and the rest is appended below.
    if (in.gcount() == static_cast<std::streamsize>(size)) in.peek();  // a file that grew meanwhile
  }
  // Also does the whole read when the size is unknown or reported as 0. After a short read the
  // stream is no longer good and this is skipped.
  if (in.good()) bytes.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) throw InputError(fmt::format("读取失败: {}", std::generic_category().message(errno)));
  if (bytes.empty()) throw InputError("文件为空");
  // The header check below would refuse such a line too, as no colon follows "From "; testing here
  // first gives the more useful reason.
  if (bytes.starts_with("From ")) {
    throw InputError("以 \"From \" 行开头，是 mbox 邮箱文件（可能含多封邮件）；请先导出为单独的 .eml 文件");
  }
  if (!begins_with_header_field(bytes)) throw InputError("不是邮件文件：开头不是邮件头（例如 \"From: ...\"）");
  return crlf_line_ends(std::move(bytes));
}

}  // namespace orvane
