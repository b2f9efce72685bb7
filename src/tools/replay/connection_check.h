#pragma once

#include <string>
#include <vector>

#include "mailbox/folder_names.h"

namespace orvane {

class MailboxConnection;

// orvane-replay --check-connection: what a pass needs, tried without
// filing or marking anything. Reads the configuration at `config_path` as a
// run does, logs in (ID and all) and examines the inbox read-only, counting
// its unseen messages, then looks at every folder of the rules and of the
// content mapping as a dry run does, writing and removing the probe file in
// each share folder that is there. The report goes to standard output, the
// run log's lines to standard error. Returns 0 when everything a pass needs
// works, 1 when something does not, 2 when the configuration cannot be
// loaded.
int check_connection(const std::string& config_path);

// The mailbox's folders as the check shows them: every folder the account
// has (person form, "/" between components, in the server's order) and, for
// each of `wanted` in order, whether it can take messages (with the similar
// names when it cannot). Nothing is created. Throws MailboxError when the
// server will not list its folders.
struct MailFolderReport {
  std::vector<std::string> folders;
  std::vector<FolderCheck> wanted;
};
MailFolderReport check_mail_folders(MailboxConnection& connection, const std::vector<std::string>& wanted);

}  // namespace orvane
