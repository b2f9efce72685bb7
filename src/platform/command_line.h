#pragma once

#include <string>
#include <vector>

namespace orvane {

// The program's arguments after its own name, in UTF-8: on Windows read
// again from the wide command line, since `argv` holds them in the ANSI
// code page and loses what that cannot show.
std::vector<std::string> command_line_arguments(int argc, char** argv);

}  // namespace orvane
