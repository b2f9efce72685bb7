#pragma once

#include "config/settings.h"
#include "mailbox/sweep_tally.h"

namespace orvane {

class MailboxConnection;

// One pass over the inbox: SELECT, one SEARCH UNSEEN, then each listed
// message in the server's order: fetch, handle, and mark it as seen or leave
// it by the read-marking policy. The next message's FETCH is sent before the
// current one is handled, so that a distant server costs about one round
// trip per message; the log and the flags are as if one went after the
// other. A failure of one message is logged and the
// next one follows. True once the list of unseen messages was obtained,
// however the messages fared; false when the search failed. Ctrl+C passes
// through as InterruptRequested. `tally`, when given, counts what the sweep
// met that needs a person (fallback folders, messages left unseen by a
// failure).
bool check_new_emails(MailboxConnection& connection, const Settings& settings, SweepTally* tally = nullptr);

}  // namespace orvane
