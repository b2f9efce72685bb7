#include "routing/content_mapping.h"

#include <utility>
#include <vector>

#include <fmt/format.h>

#include "config/mapping_entry.h"
#include "log/run_log.h"
#include "text/lowered_search.h"

namespace orvane {
namespace {

// Goes through the entries in order and returns the first whose domain or
// folder name `occurs` says is in the body. Throws where an entry is
// malformed. The match is the entry's address and directory.
template <typename Occurs>
std::optional<std::pair<std::string, std::string>> first_match(const std::vector<MappingEntry>& mapping,
                                                               Occurs occurs) {
  for (const MappingEntry& entry : mapping) {
    const std::string& directory_text = entry.directory.get();
    const std::string name = get_path_dir_name(directory_text);
    const std::string domain = get_mail_box_postfix(entry.address);
    if (occurs(domain) || occurs(name)) return std::pair{entry.address, directory_text};
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> get_attachment_directory(std::string_view content, const Settings& settings) {
  if (content.empty()) {
    log_failure("邮件内容为空，无法匹配目录");
    return std::nullopt;
  }
  try {
    const Checked<std::vector<MappingEntry>>& configured = settings.content_mapping();
    if (!configured.present()) {
      log_failure("没有配置内容匹配规则，无法确定保存目录");
      return std::nullopt;
    }
    const std::vector<MappingEntry>& mapping = configured.get();
    // The body may be tens of megabytes: the texts to look for are gathered
    // first, the body is lower-cased and searched once, a piece at a time,
    // and the entries are then decided in order as if each had been looked
    // for in its turn (an entry that is malformed fails only when reached).
    std::vector<std::string> wanted;
    try {
      first_match(mapping, [&](const std::string& text) {
        wanted.push_back(text);
        return false;
      });
    } catch (const std::exception&) {
      // The deciding walk reaches the same entry unless one before it matches.
    }
    LoweredSearch search(wanted);
    search.add(content);
    const std::vector<bool> found = search.found();
    std::size_t asked = 0;
    if (auto match = first_match(mapping, [&](const std::string&) { return found.at(asked++); })) {
      log_message(fmt::format("邮件内容匹配到关键词 '{}'，使用目录: {}", match->first, match->second));
      return std::move(match->second);
    }
    log_message("邮件内容未匹配到任何关键词");
  } catch (const std::exception& e) {
    log_failure(fmt::format("获取目录配置时出错: {}", e.what()));
  }
  return std::nullopt;
}

}  // namespace orvane
