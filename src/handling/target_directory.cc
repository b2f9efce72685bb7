/*
 * Settles the target as text in two steps: first the base directory, then, for a rule with a
 * subfolder, the folder made for this message joined below it. The caller passes the result of the
 * first step into the second.
 */
#include "handling/target_directory.h"

#include <fmt/format.h>

#include "log/run_log.h"
#include "routing/content_mapping.h"
#include "storage/save_directory.h"

namespace orvane {

std::optional<std::string> choose_target_directory(const std::optional<std::string>& filter_directory,
                                                   std::string_view body, const Settings& settings) {
  // An empty directory counts as none, so both null and "" fall through to the content mapping.
  if (filter_directory && !filter_directory->empty()) {
    log_message(fmt::format("使用过滤器指定的保存目录: {}", *filter_directory));
    return filter_directory;
  }
  std::optional<std::string> target = get_attachment_directory(body, settings);
  log_message(fmt::format("使用内容匹配的保存目录: {}", target.value_or("None")));
  return target;
}

SubfolderTarget with_subfolder(const std::optional<std::string>& target, const SubfolderTemplate& subfolder,
                               std::string_view stamp, std::string_view from) {
  SubfolderTarget joined{std::nullopt, subfolder.render({stamp, from})};
  log_message(fmt::format("按子目录模板 {} 保存到子目录: {}", subfolder.text(), joined.subfolder));
  // Without a target only the subfolder is filled in. "\\server\share" is joined as a network
  // path, "D:\mail" as a local one.
  if (target) {
    // Joined as the file names are: a share keeps its text as configured.
    joined.target = target->starts_with("\\\\") ? NetworkPath{*target}.join(joined.subfolder).text()
                                                : LocalPath(*target).join(joined.subfolder).text();
  }
  return joined;
}

}  // namespace orvane
