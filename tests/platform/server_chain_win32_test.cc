#include "platform/server_chain.h"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "support/test_certificates.h"
#include "text/base64.h"

namespace orvane {
namespace {

// The DER of the first certificate in a PEM file.
std::string der_of(const std::filesystem::path& pem) {
  const std::string text = testing::read_file(pem);
  const std::string begin = "-----BEGIN CERTIFICATE-----";
  const std::size_t start = text.find(begin) + begin.size();
  std::string body = text.substr(start, text.find("-----END CERTIFICATE-----") - start);
  std::erase_if(body, [](char c) { return c == '\r' || c == '\n'; });
  return decode_base64_strict(body).value();
}

// The chain engine is asked with revocation checking: a certificate whose
// revocation nobody can tell (the test CA publishes no list, as a company's
// own CA often does not) still verifies, the engine's other refusals stay
// as they were, and none of it waits for the network.
TEST(HostServerChainVerdict, RevocationCheckingKeepsGoodChainsAndRefusals) {
  const testing::TestCertificates& certificates = testing::TestCertificates::get();
  testing::TrustTestCa trust;
  struct Case {
    const char* what;
    std::filesystem::path certificate;
    std::string refusal_code;  // empty: trusted
  };
  const Case cases[] = {
      {"trusted", certificates.localhost().certificate, ""},
      {"other name", certificates.other_name().certificate, "0x800B010F"},
      {"expired", certificates.expired().certificate, "0x800B0101"},
      {"self-signed", certificates.self_signed().certificate, "0x800B0109"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::string> chain{der_of(c.certificate), der_of(certificates.ca())};
    const std::optional<std::string> verdict =
        host_server_chain_verdict(chain, "localhost", std::chrono::milliseconds(5000));
    if (c.refusal_code.empty()) {
      EXPECT_EQ(verdict, std::nullopt);
    } else {
      ASSERT_TRUE(verdict.has_value());
      EXPECT_NE(verdict->find(c.refusal_code), std::string::npos) << *verdict;
    }
  }
}

}  // namespace
}  // namespace orvane
