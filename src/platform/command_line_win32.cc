/*
 * Splits the wide command line again and converts each argument to UTF-8, falling back to argv's
 * own bytes if the split fails.
 */
#include "platform/command_line.h"

// windows.h (through win32_support.h) must come before shellapi.h.
#include "platform/win32_support.h"

#include <shellapi.h>

namespace orvane {

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  if (wide == nullptr) {
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    return arguments;
  }
  for (int i = 1; i < count; ++i) arguments.push_back(win32::utf8_from_wide(wide[i]));
  // One call frees the array and its strings, already copied by now.
  LocalFree(wide);
  return arguments;
}

}  // namespace orvane
