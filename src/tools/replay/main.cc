#include <cstdio>

#include "platform/command_line.h"
#include "tools/replay/replay_tool.h"

int main(int argc, char** argv) {
  return orvane::run_replay(orvane::command_line_arguments(argc, argv), stdout, stderr);
}
