#include "platform/mailbox_lock.h"

#include <memory>
#include <string>
#include <vector>

#include <aclapi.h>

#include <fmt/format.h>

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

using Handle = std::unique_ptr<void, decltype(&CloseHandle)>;

// The SID of the account the process runs as, in a buffer of its own.
std::vector<unsigned char> account_sid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) win32::throw_last_error("无法读取当前账户");
  const Handle closer(token, &CloseHandle);
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> user(size);
  if (size == 0 || !GetTokenInformation(token, TokenUser, user.data(), size, &size)) {
    win32::throw_last_error("无法读取当前账户");
  }
  const PSID sid = reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid;
  std::vector<unsigned char> copy(GetLengthSid(sid));
  if (!CopySid(static_cast<DWORD>(copy.size()), copy.data(), sid)) win32::throw_last_error("无法读取当前账户");
  return copy;
}

// A security descriptor that makes `sid` the owner and gives it, and no one
// else, the mutex. It points into `acl`, which must outlive it.
SECURITY_DESCRIPTOR account_only(std::vector<unsigned char>& sid, std::vector<unsigned char>& acl) {
  acl.assign(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + sid.size(), 0);
  SECURITY_DESCRIPTOR descriptor{};
  if (!InitializeAcl(reinterpret_cast<ACL*>(acl.data()), static_cast<DWORD>(acl.size()), ACL_REVISION) ||
      !AddAccessAllowedAce(reinterpret_cast<ACL*>(acl.data()), ACL_REVISION, MUTEX_ALL_ACCESS, sid.data()) ||
      !InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(&descriptor, TRUE, reinterpret_cast<ACL*>(acl.data()), FALSE) ||
      !SetSecurityDescriptorOwner(&descriptor, sid.data(), FALSE)) {
    win32::throw_last_error("无法设置互斥体的访问权限");
  }
  return descriptor;
}

// Whether the existing mutex behind `handle` was made by `sid`: only a pass
// of this account sets that owner, another account cannot.
bool owned_by(HANDLE handle, const std::vector<unsigned char>& sid) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD code =
      GetSecurityInfo(handle, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                      &descriptor);
  if (code != ERROR_SUCCESS) win32::throw_error(code, "无法读取互斥体的所有者");
  const bool same = owner != nullptr && EqualSid(owner, const_cast<unsigned char*>(sid.data()));
  LocalFree(descriptor);
  return same;
}

}  // namespace

std::unique_ptr<MailboxLock> try_lock_mailbox(std::string_view server, int port, std::string_view account) {
  // Global: a scheduled task in session 0 and a user's console in another
  // session meet the same mutex. Any user may create a Global name first,
  // so the mutex is this account's alone (owner and the only access), and
  // one that another account made, whether it lets this one in or not, is
  // a lock that cannot be made: reported by the caller, never "busy".
  const std::string text = "Global\\" + mailbox_lock_name(server, port, account);
  std::vector<unsigned char> sid = account_sid();
  std::vector<unsigned char> acl;
  SECURITY_DESCRIPTOR descriptor = account_only(sid, acl);
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), &descriptor, FALSE};
  const HANDLE handle = CreateMutexW(&attributes, FALSE, win32::wide_from_utf8(text).c_str());
  if (handle == nullptr) {
    const DWORD code = GetLastError();
    if (code == ERROR_ACCESS_DENIED) {
      win32::throw_error(code, fmt::format("互斥体 {} 由其他账户创建，本账户无权使用，可能被他人占用", text));
    }
    win32::throw_error(code, "无法创建互斥体 " + text);
  }
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    bool ours = false;
    try {
      ours = owned_by(handle, sid);
    } catch (...) {
      CloseHandle(handle);
      throw;
    }
    if (!ours) {
      CloseHandle(handle);
      win32::throw_error(ERROR_ACCESS_DENIED, fmt::format("互斥体 {} 由其他账户创建，可能被他人占用", text));
    }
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
