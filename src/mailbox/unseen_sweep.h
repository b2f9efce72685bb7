#pragma once

#include "config/config_document.h"

namespace orvane {

class MailboxConnection;

// One pass over the inbox: SELECT, one SEARCH UNSEEN, then each listed
// message in the server's order: fetch, handle, and mark it as seen or leave
// it by the read-marking policy. A failure of one message is logged and the
// next one follows. True once the list of unseen messages was obtained,
// however the messages fared; false when the search failed. Ctrl+C passes
// through as InterruptRequested.
bool check_new_emails(MailboxConnection& connection, const ConfigDocument& config);

}  // namespace orvane
