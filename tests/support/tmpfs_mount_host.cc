/*
 * Mounts over an existing folder in the constructor and unmounts in the destructor. A failed mount
 * does not throw but leaves mounted() false and the reason in error(), so a test must ask before
 * relying on it.
 */
#include "support/tmpfs_mount.h"

#include <sys/mount.h>

#include <cerrno>
#include <cstring>

namespace orvane::test_support {

TmpfsMount::TmpfsMount(const std::filesystem::path& folder, std::size_t bytes, bool read_only) : folder_(folder) {
  const std::string options = "size=" + std::to_string(bytes);
  const unsigned long flags = read_only ? MS_RDONLY : 0;
  if (::mount("tmpfs", folder.c_str(), "tmpfs", flags, options.c_str()) == 0) {
    mounted_ = true;
  } else {
    error_ = "cannot mount a tmpfs on " + folder.string() + ": " + std::strerror(errno);
  }
}

TmpfsMount::~TmpfsMount() {
  // A lazy unmount: it succeeds even while files there are still open, where a plain one would
  // fail with EBUSY.
  if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
}

ReadOnlyFolder::ReadOnlyFolder(const std::filesystem::path& folder) : folder_(folder) {
  if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    error_ = "cannot bind " + folder.string() + ": " + std::strerror(errno);
    return;
  }
  mounted_ = true;
  // The first mount call of a bind ignores MS_RDONLY, so read-only takes this second step.
  if (::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
    // The text is made before umount2, which may overwrite errno.
    error_ = "cannot make " + folder.string() + " read-only: " + std::strerror(errno);
    ::umount2(folder.c_str(), MNT_DETACH);
    mounted_ = false;
  }
}

ReadOnlyFolder::~ReadOnlyFolder() {
  if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
}

}  // namespace orvane::test_support
