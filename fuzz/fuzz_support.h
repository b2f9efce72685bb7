#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

// Shared by every fuzz target. LLVMFuzzerInitialize (fuzz_support.cc) gives
// the run log a sink that discards, so that the targets go through every
// logging call without writing orvane.log into the working directory.
namespace orvane::fuzzing {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// A property of the code under test that the input broke: prints `what` and
// aborts, which libFuzzer records as a finding with the input that did it.
void require(bool holds, const char* what);

// A folder of this process's own under the temporary folder, made on first
// use and removed at exit, so that parallel fuzzing jobs never share files.
const std::filesystem::path& scratch_folder();

}  // namespace orvane::fuzzing
