#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/file_system.h"
#include "platform/path.h"

namespace orvane::test_support {

// Makes the file system fail (or act, as a second writer would) at the steps
// of saving a file while it lives.
class ScopedFileStepFault {
 public:
  explicit ScopedFileStepFault(FileStepFault fault) : previous_(set_file_step_fault(std::move(fault))) {}
  ~ScopedFileStepFault() { set_file_step_fault(std::move(previous_)); }
  ScopedFileStepFault(const ScopedFileStepFault&) = delete;
  ScopedFileStepFault& operator=(const ScopedFileStepFault&) = delete;

 private:
  FileStepFault previous_;
};

// The last component of `path` as UTF-8.
inline std::string file_name_of(const std::filesystem::path& path) { return path_to_utf8(path.filename()); }

}  // namespace orvane::test_support
