#include "platform/mailbox_lock.h"

#include <string>

#include "platform/win32_support.h"

namespace orvane {

namespace {

class OwnedMutex final : public MailboxLock {
 public:
  explicit OwnedMutex(HANDLE handle) : handle_(handle) {}
  ~OwnedMutex() override {
    ReleaseMutex(handle_);
    CloseHandle(handle_);
  }
  OwnedMutex(const OwnedMutex&) = delete;
  OwnedMutex& operator=(const OwnedMutex&) = delete;

 private:
  HANDLE handle_;
};

}  // namespace

std::unique_ptr<MailboxLock> try_lock_mailbox(std::string_view server, int port, std::string_view account) {
  // Global: a scheduled task in session 0 and a user's console in another
  // session meet the same mutex.
  const std::wstring name = L"Global\\" + win32::wide_from_utf8(mailbox_lock_name(server, port, account));
  const HANDLE handle = CreateMutexW(nullptr, FALSE, name.c_str());
  if (handle == nullptr) {
    // Made by another user's process, which holds it open: a pass of the
    // mailbox is running there.
    if (GetLastError() == ERROR_ACCESS_DENIED) return nullptr;
    win32::throw_last_error("无法创建互斥体");
  }
  switch (WaitForSingleObject(handle, 0)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:  // its owner died without releasing it
      return std::make_unique<OwnedMutex>(handle);
    case WAIT_TIMEOUT:
      CloseHandle(handle);
      return nullptr;
    default: {
      const DWORD code = GetLastError();
      CloseHandle(handle);
      win32::throw_error(code, "无法获取互斥体");
    }
  }
}

}  // namespace orvane
