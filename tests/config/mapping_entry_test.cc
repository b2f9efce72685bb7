/*
 * Tables of input and expected text fix how a configured path yields a folder name and how a mail
 * address yields the text after its "@". A path with nothing usable left gives an empty name,
 * while an address without "@" raises std::runtime_error.
 */
#include "config/mapping_entry.h"

#include <stdexcept>

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(GetPathDirName, LastComponentWithoutLeadingDigits) {
  struct Case {
    const char* path;
    const char* expected;
  };
  // A complete server and share, or a drive letter, does not count as a folder, and leading digits
  // are cut from the last component: "C:07" loses "C:", then "07", and ends empty. Separators at
  // the end and "." are passed over, but ".." stays as a name.
  const Case cases[] = {
      {R"(\\server\share\customers\01Alpha)", "Alpha"},
      {R"(D:\files\02Beta\)", "Beta"},
      {"reports/2024Q1", "Q1"},
      {R"(\\server\share\07)", ""},
      {R"(\\server\share)", ""},
      {R"(C:\)", ""},
      {R"(\\server\share\x\..)", ".."},
      {R"(\\server\)", ""},
      {R"(\\server)", "server"},
      {"", ""},
      {".", ""},
      {"C:", ""},
      {"C:07", ""},
      {R"(C:files\03x)", "x"},
      {R"(\\\)", ""},
      {R"(\\\server\share)", "share"},  // three backslashes: a rooted path
      {R"(\\server\\share)", "share"},  // no share after a doubled separator
      {"//server/share", ""},
      {R"(x\.\)", "x"},
      {R"(\\server\share\０７Ｘ)", "Ｘ"},  // fullwidth digits
      {"a/٠١٢مجلد", "مجلد"},               // Arabic-Indic digits
      {R"(D:\ 07x)", " 07x"},              // a leading space protects the digits
      {"1:x", ":x"},                       // not a drive letter
      {R"(\\server\share\客户\03甲公司)", "甲公司"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(get_path_dir_name(c.path), c.expected);
  }
}

TEST(GetMailBoxPostfix, TextBetweenFirstAndSecondAt) {
  struct Case {
    const char* address;
    const char* expected;
  };
  const Case cases[] = {
      {"billing@vendor.com", "vendor.com"}, {"user@", ""}, {"a@mid@end", "mid"},
      {"@vendor.com", "vendor.com"},        {"@", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(get_mail_box_postfix(c.address), c.expected);
  }
}

TEST(GetMailBoxPostfix, AddressWithoutAtFails) {
  try {
    get_mail_box_postfix("vendor.com");
    FAIL() << "no failure";
  } catch (const std::runtime_error& e) {
    // The whole message is compared, so it must quote the address exactly as configured.
    EXPECT_STREQ(e.what(), "配置文件中的邮箱:[vendor.com]不符合规范");
  }
}

}  // namespace
}  // namespace orvane
