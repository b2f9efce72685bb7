#include "platform/file_system.h"

#include <utility>

namespace orvane {
namespace {

FileStepFault& installed_fault() {
  static FileStepFault fault;
  return fault;
}

}  // namespace

FileStepFault set_file_step_fault(FileStepFault fault) { return std::exchange(installed_fault(), std::move(fault)); }

std::error_code file_step_fault(FileStep step, const std::filesystem::path& path) {
  const FileStepFault& fault = installed_fault();
  return fault ? fault(step, path) : std::error_code();
}

}  // namespace orvane
