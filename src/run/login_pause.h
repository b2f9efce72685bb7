#pragma once

#include "config/settings.h"
#include "run/pass_event.h"

// The run's side of the pause of logins after a refused one (see
// mailbox/login_backoff.h): asked before connecting, told after.
namespace orvane {

// True when logins are paused now: logs the one line that says until when
// (local time) and how to end the pause at once, and sets `summary` to a
// pass that ended so. False, silently, with pausing off (cap zero) or no
// pause in force. Never fails: a record that cannot be read pauses nothing.
bool logins_paused(const Settings& settings, PassSummary& summary);

// After a connection attempt: a login that went through ends any pause; a
// refused one (credentials, not the network) starts or lengthens it and
// puts its end in `summary`. Anything else changes nothing. Never fails: a
// record that cannot be written costs one log line.
void note_login(const Settings& settings, bool connected, bool credentials_refused, PassSummary& summary);

}  // namespace orvane
