#pragma once

#include <vector>

#include "config/config_check.h"
#include "config/settings.h"

namespace orvane {

// What the configuration check can only learn by trying, as the account
// that runs it: whether mail_password_protected opens here (this is the
// test that the scheduled task's account will manage), and, where
// passwords can be protected, a clear-text mail_password to protect.
std::vector<ConfigProblem> check_credentials(const Settings& settings);

}  // namespace orvane
