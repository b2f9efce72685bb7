#include "platform/root_certificates.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// The TLS connection trusts exactly these; an empty list would fail every
// verification.
TEST(SystemRootCertificates, ReadsTheRootStore) {
  const auto certificates = system_root_certificates();
  ASSERT_TRUE(certificates.has_value());
  EXPECT_FALSE(certificates->empty());
  for (const std::string& der : *certificates) {
    ASSERT_GT(der.size(), 100u);
    EXPECT_EQ(der[0], '\x30');  // a DER SEQUENCE: an X.509 certificate
  }
}

}  // namespace
}  // namespace orvane
