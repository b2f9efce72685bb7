/*
 * Copies the arguments after argv[0] byte for byte; argc of 1 gives an empty list.
 */
#include "platform/command_line.h"

namespace orvane {

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

}  // namespace orvane
