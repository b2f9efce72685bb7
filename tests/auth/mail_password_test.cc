/*
 * Runs small JSON documents through the password lookup and the two predicates that say which keys
 * count as present. In the first table the protected key is absent, empty or null, so the clear
 * key alone decides the outcome. In the second the protected value is there but unusable, and the
 * lookup must throw. The caught error is then turned into the refusal line, which is checked at
 * both ends.
 */
#include "auth/mail_password.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(MailPassword, ClearPasswordWhenNothingProtectedIsConfigured) {
  struct Case {
    const char* json;
    bool configured;
    const char* password;  // nullptr: CredentialError
  };
  // Configured and readable are separate questions. An empty clear password counts as not
  // configured yet is returned as empty text, while the number 1234 counts as configured and
  // throws once it is read.
  const Case cases[] = {
      {R"({"mail_password": "secret"})", true, "secret"},
      {R"({"mail_password": "secret", "mail_password_protected": ""})", true, "secret"},
      {R"({"mail_password": "secret", "mail_password_protected": null})", true, "secret"},
      {R"({"mail_password": ""})", false, ""},
      {R"({})", false, nullptr},
      {R"({"mail_password": 1234})", true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const ConfigDocument config = ConfigDocument::parse(c.json);
    EXPECT_EQ(has_configured_password(config), c.configured);
    EXPECT_FALSE(has_protected_password(config));
    if (c.password == nullptr) {
      EXPECT_THROW(mail_password(config), CredentialError);
    } else {
      EXPECT_EQ(mail_password(config), c.password);
    }
  }
}

// A protected value that cannot be used is refused, whatever the clear
// key beside it says, and the refusal never repeats the value.
TEST(MailPassword, UnusableProtectedValueIsRefusedWithoutShowingIt) {
  const char* const cases[] = {
      R"({"mail_password_protected": "not base64!"})",
      R"({"mail_password_protected": "not base64!", "mail_password": "clear"})",
      R"({"mail_password_protected": "AQAAANCMnd8BFdERjHoAwE/Cl+s="})",
      R"({"mail_password_protected": 42})",
  };
  for (const char* json : cases) {
    SCOPED_TRACE(json);
    const ConfigDocument config = ConfigDocument::parse(json);
    // Even the number 42 counts as a protected password, so a value of the wrong type is refused
    // and not passed over for the clear key.
    EXPECT_TRUE(has_configured_password(config));
    EXPECT_TRUE(has_protected_password(config));
    try {
      mail_password(config);
      ADD_FAILURE() << "accepted";
    } catch (const CredentialError& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find("mail_password_protected"), std::string::npos) << what;
      EXPECT_EQ(what.find("not base64!"), std::string::npos) << what;
      EXPECT_EQ(what.find("AQAAANCMnd8"), std::string::npos) << what;
      const std::string refusal = protected_password_refusal(e);
      EXPECT_TRUE(refusal.starts_with("错误：")) << refusal;
      EXPECT_TRUE(refusal.ends_with("，程序退出")) << refusal;
    }
  }
}

}  // namespace
}  // namespace orvane
