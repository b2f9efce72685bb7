// Windows' data protection as the run uses it. Under Wine the bytes are
// bound to no account (a prefix's bytes open in another), so only the round
// trip and the refusals of damaged or misdirected bytes can be shown here;
// that another account cannot open them is for a real Windows to show.
#include <gtest/gtest.h>

#include "auth/mail_password.h"
#include "auth/protected_secret.h"
#include "platform/secrets.h"
#include "text/base64.h"

namespace orvane {
namespace {

ConfigDocument protected_config(const std::string& text) {
  return ConfigDocument{{"mail_password_protected", text}, {"mail_password", "clear, not used"}};
}

TEST(MailPasswordWin32, ProtectedPasswordRoundTripsAndWinsOverTheClearOne) {
  ASSERT_TRUE(secret_protection_available());
  const std::string password = "pa\"ss\\word 1";
  const std::string text = protect_config_secret(password, kMailPasswordPurpose);
  EXPECT_EQ(text.find(password), std::string::npos);
  EXPECT_EQ(mail_password(protected_config(text)), password);
  // Made anew each time, yet each opens.
  EXPECT_NE(protect_config_secret(password, kMailPasswordPurpose), text);
}

TEST(MailPasswordWin32, DamagedOrMisdirectedBytesAreRefused) {
  const std::string text = protect_config_secret("secret", kMailPasswordPurpose);
  std::string bytes = *decode_base64_strict(text);
  // The header's first bytes are not checked by Wine; the protected data
  // and its signature at the end are.
  bytes[bytes.size() - 5] = static_cast<char>(bytes[bytes.size() - 5] ^ 0x5A);
  struct Case {
    const char* name;
    std::string text;
    const char* reason;
  };
  const Case cases[] = {
      {"damaged", encode_base64(bytes), "无法解密 mail_password_protected: Windows 数据保护 (DPAPI) 无法解密"},
      {"cut short", text.substr(0, text.size() / 2 / 4 * 4),
       "无法解密 mail_password_protected: Windows 数据保护 (DPAPI) 无法解密"},
      {"not base64", text.substr(1), "无法解密 mail_password_protected: 不是有效的 base64 文本"},
      {"made for another purpose", protect_config_secret("secret", "client_secret"),
       "无法解密 mail_password_protected: Windows 数据保护 (DPAPI) 无法解密"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      mail_password(protected_config(c.text));
      ADD_FAILURE() << "accepted";
    } catch (const CredentialError& e) {
      const std::string what = e.what();
      EXPECT_TRUE(what.starts_with(c.reason)) << what;
      EXPECT_EQ(what.find(c.text), std::string::npos);
      EXPECT_EQ(what.find("secret"), std::string::npos);
      EXPECT_NE(protected_password_refusal(e).find("orvane-replay --protect-password"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace orvane
