#pragma once

#include <string>
#include <string_view>

// How content mapping reads one entry, "address": "directory": the mailbox
// domain of the address and the folder name of the directory are what the
// body text is searched for. The run's matching and the configuration check
// read an entry through these alone.
namespace orvane {

// The text between the first and second "@" of an address. Throws
// std::runtime_error "配置文件中的邮箱:[{address}]不符合规范" without "@".
std::string get_mail_box_postfix(std::string_view address);

// The last component of a Windows path without its leading decimal digits.
std::string get_path_dir_name(std::string_view path);

}  // namespace orvane
