#include <gtest/gtest.h>

#include "auth/mail_password.h"
#include "platform/secrets.h"

namespace orvane {
namespace {

// Without DPAPI the key is refused with a line that says so and points to
// mail_password.
TEST(MailPasswordPosix, ProtectedPasswordIsRefusedForWantOfDpapi) {
  EXPECT_FALSE(secret_protection_available());
  EXPECT_THROW(protect_secret("x", kMailPasswordPurpose), SecretProtectionError);
  const ConfigDocument config = ConfigDocument::parse(R"({"mail_password_protected": "AAAA"})");
  try {
    mail_password(config);
    ADD_FAILURE() << "accepted";
  } catch (const CredentialError& e) {
    EXPECT_EQ(protected_password_refusal(e),
              "错误：无法解密 mail_password_protected: 本系统没有 Windows 数据保护 (DPAPI)，"
              "加密保存的密钥只能在 Windows 上使用；请在这里改用 mail_password，程序退出");
  }
}

}  // namespace
}  // namespace orvane
