// A filter that selects no test makes the test program fail: a misspelt
// suite name would otherwise "pass" having checked nothing. GoogleTest 1.12
// (Debian 12) has no flag for this, so a listener added before main()
// checks the count when the run ends.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace orvane::test_support {
namespace {

class FailWhenNothingSelected : public ::testing::EmptyTestEventListener {
  void OnTestProgramEnd(const ::testing::UnitTest& unit_test) override {
    if (unit_test.test_to_run_count() > 0) return;
    const std::string filter = GTEST_FLAG_GET(filter);
    if (filter == "*") return;  // an empty program is not this listener's concern
    std::fprintf(stderr, "no test matches --gtest_filter=%s (see --gtest_list_tests)\n", filter.c_str());
    std::fflush(stderr);
    std::_Exit(1);
  }
};

[[maybe_unused]] const bool installed = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new FailWhenNothingSelected);
  return true;
}();

}  // namespace
}  // namespace orvane::test_support
