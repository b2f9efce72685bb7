#pragma once

#include "config/settings.h"

namespace orvane {

// Whether the rules of email_filters can ever file a message.
enum class RulesUse {
  usable,          // at least one rule can match some message
  none,            // email_filters absent, or false by the truth rule ([], {}, "")
  not_a_list,      // present and true, but not a list of rules
  none_can_match,  // a list, but no rule in it can ever match
};

// Judges email_filters as the filter walk reads it: rules in order, a rule
// matching when its sender (a non-empty text) occurs in the sender and one
// of its keywords occurs in the text. A rule counts as able to match when
// it is an object whose sender is a non-empty text and whose first keyword
// is a text; a rule that stops every message that reaches it (not an
// object, a sender that is not a text) also keeps every rule after it from
// matching. A pass under anything but `usable` would mark every new message
// seen, or fail on every one, without filing anything. Throws
// std::runtime_error when the document was not an object.
RulesUse rules_use(const Settings& settings);

}  // namespace orvane
