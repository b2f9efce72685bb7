#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

namespace orvane::fuzzing {

void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %s\n", what);
  std::abort();
}

}  // namespace orvane::fuzzing

// The run log takes over a logger that already has sinks, so registering
// this one first keeps log_message from opening orvane.log.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  auto logger = std::make_shared<spdlog::logger>("orvane", std::make_shared<spdlog::sinks::null_sink_mt>());
  spdlog::register_logger(logger);
  return 0;
}
