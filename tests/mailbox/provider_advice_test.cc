/*
 * Runs each shared refusal through provider_advice and with_provider_advice: a text with known
 * advice gains it in full-width brackets, and the others come back unchanged.
 */
#include "mailbox/provider_advice.h"

#include <gtest/gtest.h>

#include "mailbox/provider_refusals.h"

namespace orvane {
namespace {

TEST(ProviderAdvice, EachProviderTextGetsItsAdviceIgnoringCase) {
  for (const ProviderRefusal& r : kProviderRefusals) {
    SCOPED_TRACE(r.text);
    const std::optional<std::string_view> advice = provider_advice(r.text);
    if (r.advice == nullptr) {
      EXPECT_FALSE(advice.has_value());
      EXPECT_EQ(with_provider_advice(r.text), r.text);
    } else {
      ASSERT_TRUE(advice.has_value());
      // The table holds only a fragment of the advice, hence a search.
      EXPECT_NE(advice->find(r.advice), std::string_view::npos) << *advice;
      EXPECT_EQ(with_provider_advice(r.text), std::string(r.text) + "（" + std::string(*advice) + "）");
    }
  }
}

}  // namespace
}  // namespace orvane
