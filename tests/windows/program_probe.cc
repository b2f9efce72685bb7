// A stand-in for orvane.exe that needs no mail server and writes what the
// program rarely does (a message of two lines, a file through the narrow C
// library): it carries the same resources (manifest and version) and
// starts the way the program does, through the run log and the
// configuration path, so that program_test.sh can look at what only a whole
// process shows: standard error on a console and redirected, orvane.log in
// the working folder, the configuration beside the executable, and the
// manifest's code page.
#include <cstdio>
#include <exception>
#include <string>

#include <fmt/format.h>

#include "constants/build_constants.h"
#include "config/resource_path.h"
#include "log/run_log.h"
#include "platform/file_system.h"
#include "platform/path.h"
#include "platform/process.h"

int main() {
  using namespace orvane;
  try {
    log_message(VERSION);
    const std::string config = get_config_path();
    log_message(fmt::format("尝试加载配置文件: {}", config));
    if (!path_exists(path_from_utf8(config))) {
      log_message(fmt::format("配置文件: [{}] 不存在", config));
      return 3;
    }
    log_message("收到发票: 第一行\n第二行");
    // Deliberately through the C library's narrow call, which reads the ANSI
    // code page: only with the manifest's UTF-8 code page does the file get
    // its Chinese name.
    if (std::FILE* file = std::fopen("代码页.txt", "wb")) std::fclose(file);
    return 0;
  } catch (const std::exception& e) {
    write_standard_error(e.what() + std::string(kTextLineEnd));
    return 3;
  }
}
