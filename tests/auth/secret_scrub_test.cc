#include "auth/secret_scrub.h"

#include <string>

#include <gtest/gtest.h>

namespace orvane {
namespace {

// A login page or a proxy may send back what was posted to it, encoded as
// it was sent or otherwise.
TEST(WithoutSecrets, MasksEveryFormASecretMayComeBackIn) {
  constexpr std::string_view kSecret = "s3cr/t+~ value=1";
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"as it is", "secret s3cr/t+~ value=1 here"},
      {"form-encoded", "client_secret=s3cr%2Ft%2B~%20value%3D1&x=1"},
      {"form-encoded, lower-case hex", "client_secret=s3cr%2ft%2b~%20value%3d1"},
      {"form-encoded, space as +", "client_secret=s3cr%2Ft%2B~+value%3D1"},
      {"base64", "Basic czNjci90K34gdmFsdWU9MQ=="},
      {"base64 without padding", "czNjci90K34gdmFsdWU9MQ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string masked = without_secrets(c.text, {kSecret, "rt-other-0123"});
    EXPECT_NE(masked.find("***"), std::string::npos) << masked;
    EXPECT_EQ(masked.find("s3cr"), std::string::npos) << masked;
    EXPECT_EQ(masked.find("czNjci90K34"), std::string::npos) << masked;
  }
  // Too short to be a secret: ordinary words stay.
  EXPECT_EQ(without_secrets("a token for abc", {"abc", ""}), "a token for abc");
}

}  // namespace
}  // namespace orvane
