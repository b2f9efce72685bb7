#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace orvane {

// The whole of orvane-replay after the program starts: reads the options,
// then checks the configuration or replays every message of the inputs
// through the per-message handling of a run, printing the report on `out`
// and the reasons for unreadable inputs and bad command lines on `err`. The
// run log goes to standard error and, with --save or --log, to its file.
// Returns the exit status: 0 when every input was read, 1 when
// --check-config found errors, 2 when an input or the configuration could
// not be read or the command line was wrong.
int run_replay(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace orvane
