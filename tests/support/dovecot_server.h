#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "support/temp_dir.h"

namespace orvane::test_support {

// One inbox message as the server keeps it.
struct InboxMessage {
  int sequence = 0;
  std::string flags;  // as doveadm shows them: "\Seen \Recent"
  std::string subject;

  bool seen() const { return flags.find("\\Seen") != std::string::npos; }
};

// A private Dovecot for one test: IMAP over implicit TLS on 127.0.0.1, one
// account whose mail lives in a Maildir, all in a fresh folder, run as root
// from its own configuration. The constructor returns once the server
// accepts connections; the destructor stops it, and it also stops when the
// test process dies. Clients trust its certificate through TrustTestCa.
//
//   DovecotServer dovecot;                       // a free port
//   dovecot.seed(read_test_data("mail/a.eml"));  // unseen message 1
//   dovecot.seed(other_bytes, /*seen=*/true);    // seen message 2
//   ... connect to localhost:dovecot.port() as dovecot.user() ...
//   EXPECT_FALSE(dovecot.inbox()[0].seen());
//
// Several can run side by side, each on a free port of its own.
//
// It is started as root, which hands the mail files to the mail user; a test
// that needs it says so and skips without root:
//
//   if (!dovecot_can_run()) GTEST_SKIP() << kDovecotNeedsRoot;
bool dovecot_can_run();
inline constexpr const char* kDovecotNeedsRoot = "needs root to run Dovecot";

class DovecotServer {
 public:
  struct Options {
    std::string user = "archive@example.test";
    std::string password = "pa\"ss\\word";
    // The account may only read its inbox: SELECT answers READ-ONLY.
    bool read_only_inbox = false;
    // Also takes OAuth2 bearer tokens (AUTHENTICATE XOAUTH2 and OAUTHBEARER),
    // asking this introspection endpoint (a TokenServer's) about each one.
    std::string oauth2_introspection_url = {};
    // The hierarchy separator of the account's folders (the namespace's
    // `separator`); Dovecot's own for Maildir, ".", when not given.
    std::optional<char> separator = std::nullopt;
  };

  DovecotServer() : DovecotServer(Options{}) {}
  explicit DovecotServer(Options options);
  ~DovecotServer();
  DovecotServer(const DovecotServer&) = delete;
  DovecotServer& operator=(const DovecotServer&) = delete;

  int port() const { return port_; }
  const std::string& user() const { return options_.user; }
  const std::string& password() const { return options_.password; }

  // Adds a message to the inbox, unseen or seen. Messages are numbered in
  // the order they were seeded, whether seeded before or after start.
  void seed(std::string_view bytes, bool seen = false);

  // The inbox in sequence order, read with doveadm.
  std::vector<InboxMessage> inbox() const;

  // Creates a folder, named with "/" between its components whatever the
  // separator ("已归档/发票").
  void create_folder(std::string_view name);

  // The messages of a folder (person form, as for create_folder()), in
  // sequence order.
  std::vector<InboxMessage> folder(std::string_view name) const;

  // Makes every inbox message unseen again.
  void reset_flags();

  // The server's own log, for failure messages.
  std::string server_log() const;

 private:
  std::filesystem::path maildir() const;
  // `name` with the configured separator in place of "/".
  std::string server_name(std::string_view name) const;
  void write_configuration() const;
  bool start();  // false when the port was taken meanwhile
  void stop() noexcept;

  Options options_;
  int port_ = 0;
  TempDir dir_{"orvane-dovecot"};
  pid_t pid_ = -1;
  int seeded_ = 0;
};

}  // namespace orvane::test_support
