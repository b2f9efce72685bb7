#include "routing/content_mapping.h"

#include <fmt/format.h>

#include "config/config_keys.h"
#include "config/mapping_entry.h"
#include "log/run_log.h"
#include "text/unicode.h"

namespace orvane {
namespace {

bool occurs_in(std::string_view needle, std::string_view haystack) {
  return haystack.find(needle) != std::string_view::npos;
}

}  // namespace

std::optional<std::string> get_attachment_directory(std::string_view content, const ConfigDocument& config) {
  if (content.empty()) {
    log_message("邮件内容为空，无法匹配目录");
    return std::nullopt;
  }
  try {
    const ConfigDocument* mapping = content_mapping(config);
    if (mapping == nullptr) {
      log_message("没有配置内容匹配规则，无法确定保存目录");
      return std::nullopt;
    }
    require_type(*mapping, CONTENT_MAPPING_TYPE, "content_mapping ");
    const std::string lowered_content = to_lower(content);
    for (const auto& [address, directory] : mapping->items()) {
      require_type(directory, MAPPING_DIRECTORY_TYPE, fmt::format("content_mapping 中 \"{}\" 的目录", address));
      const std::string& directory_text = directory.get_ref<const std::string&>();
      const std::string name = get_path_dir_name(directory_text);
      const std::string domain = get_mail_box_postfix(address);
      if (occurs_in(to_lower(domain), lowered_content) || occurs_in(to_lower(name), lowered_content)) {
        log_message(fmt::format("邮件内容匹配到关键词 '{}'，使用目录: {}", address, directory_text));
        return directory_text;
      }
    }
    log_message("邮件内容未匹配到任何关键词");
  } catch (const std::exception& e) {
    log_message(fmt::format("获取目录配置时出错: {}", e.what()));
  }
  return std::nullopt;
}

}  // namespace orvane
