#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "config/config_document.h"

namespace orvane {

// The `content_mapping` directory, exactly as configured, of the first entry
// whose mailbox domain or folder name occurs in the body text; nullopt when
// none does. Logs its steps; never fails.
std::optional<std::string> get_attachment_directory(std::string_view content, const ConfigDocument& config);

// The text between the first and second "@" of an address. Throws
// std::runtime_error "配置文件中的邮箱:[{address}]不符合规范" without "@".
std::string get_mail_box_postfix(std::string_view address);

// The last component of a Windows path without its leading decimal digits.
std::string get_path_dir_name(std::string_view path);

}  // namespace orvane
