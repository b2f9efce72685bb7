#include "platform/mailbox_lock.h"

#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

namespace orvane {
namespace {

std::wstring mutex_name(const char* account) {
  const std::string name = "Global\\" + mailbox_lock_name("imap.example.test", 993, account);
  return std::wstring(name.begin(), name.end());
}

struct LocalMemory {
  ~LocalMemory() { LocalFree(memory); }
  void* memory = nullptr;
};

std::vector<unsigned char> account_sid() {
  HANDLE token = nullptr;
  EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> user(size);
  EXPECT_TRUE(GetTokenInformation(token, TokenUser, user.data(), size, &size));
  CloseHandle(token);
  const PSID sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
  return std::vector<unsigned char>(static_cast<unsigned char*>(sid), static_cast<unsigned char*>(sid) + GetLengthSid(sid));
}

// Whether another thread (a mutex lets its owning thread take it again)
// gets the lock: 0 taken, 1 busy, 2 refused with an error.
int outcome_elsewhere(const char* account) {
  int outcome = -1;
  std::thread([&] {
    try {
      outcome = try_lock_mailbox("imap.example.test", 993, account) ? 0 : 1;
    } catch (const std::system_error&) {
      outcome = 2;
    }
  }).join();
  return outcome;
}

// Any interactive user may create a Global name first. The lock's mutex is
// the account's own: it owns it, and its access list lets in this account
// and nobody else.
TEST(MailboxLock, MutexIsTheAccountsAlone) {
  const std::unique_ptr<MailboxLock> lock = try_lock_mailbox("imap.example.test", 993, "dacl@example.test");
  ASSERT_NE(lock, nullptr);
  const HANDLE handle = OpenMutexW(READ_CONTROL, FALSE, mutex_name("dacl@example.test").c_str());
  ASSERT_NE(handle, nullptr) << GetLastError();
  PSID owner = nullptr;
  PACL dacl = nullptr;
  LocalMemory descriptor;
  ASSERT_EQ(GetSecurityInfo(handle, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                            nullptr, &dacl, nullptr, &descriptor.memory),
            static_cast<DWORD>(ERROR_SUCCESS));
  CloseHandle(handle);
  std::vector<unsigned char> sid = account_sid();
  ASSERT_NE(owner, nullptr);
  EXPECT_TRUE(EqualSid(owner, sid.data()));
  ASSERT_NE(dacl, nullptr) << "a null access list lets everyone in";
  ASSERT_EQ(dacl->AceCount, 1);
  void* ace = nullptr;
  ASSERT_TRUE(GetAce(dacl, 0, &ace));
  const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
  EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
  EXPECT_TRUE(EqualSid(const_cast<DWORD*>(&allowed->SidStart), sid.data()));
  EXPECT_EQ(allowed->Mask & (SYNCHRONIZE | MUTEX_MODIFY_STATE), static_cast<DWORD>(SYNCHRONIZE | MUTEX_MODIFY_STATE));
}

// A mutex of the lock's name that someone else made first, held or not, is
// a lock that cannot be made: an error the run reports, not a pass running.
TEST(MailboxLock, MutexMadeFirstBySomeoneElseIsAnErrorNeverBusy) {
  struct Case {
    const char* name;
    const char* account;
    const wchar_t* descriptor;  // SDDL of the squatter's mutex
  };
  const Case cases[] = {
      // Owned by another account (SYSTEM), open to everyone.
      {"another owner, open to all", "owner@example.test", L"O:SYD:(A;;GA;;;WD)"},
      // Nobody may use it, not even this account.
      {"an empty access list", "empty@example.test", L"D:"},
  };
  std::string skipped;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LocalMemory descriptor;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(c.descriptor, SDDL_REVISION_1,
                                                                     &descriptor.memory, nullptr));
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor.memory, FALSE};
    const HANDLE squatter = CreateMutexW(&attributes, TRUE, mutex_name(c.account).c_str());
    if (squatter == nullptr) {
      skipped += std::string(c.name) + ": this account may not make such a mutex; ";
      continue;
    }
    PSID owner = nullptr;
    LocalMemory actual;
    GetSecurityInfo(squatter, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                    &actual.memory);
    std::vector<unsigned char> sid = account_sid();
    const bool foreign_owner = owner != nullptr && !EqualSid(owner, sid.data());
    const HANDLE probe = OpenMutexW(SYNCHRONIZE, FALSE, mutex_name(c.account).c_str());
    const bool access_checked = probe == nullptr;
    if (probe != nullptr) CloseHandle(probe);
    if (!foreign_owner && !access_checked) {
      CloseHandle(squatter);
      skipped += std::string(c.name) + ": the system neither kept the owner nor checks the access list; ";
      continue;
    }
    EXPECT_EQ(outcome_elsewhere(c.account), 2);
    CloseHandle(squatter);
  }
  if (skipped.size() > 0 && skipped.find(cases[0].name) != std::string::npos &&
      skipped.find(cases[1].name) != std::string::npos) {
    GTEST_SKIP() << skipped;
  }
}

}  // namespace
}  // namespace orvane
