/*
 * Passes the command-line arguments to run_replay, whose result becomes the exit status.
 */
#include "platform/process.h"
#include "tools/replay/replay_tool.h"

int main(int argc, char** argv) {
  orvane::reuse_freed_memory();
  return orvane::run_replay(orvane::command_line_arguments(argc, argv));
}
