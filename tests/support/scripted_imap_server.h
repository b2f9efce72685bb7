#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/loopback_port.h"
#include "support/test_certificates.h"

namespace orvane::test_support {

// What a scripted server does on each connection, step after step:
//
//   ImapScript()
//       .send("* OK ready\r\n")
//       .answer("CAPABILITY", "* CAPABILITY IMAP4rev1\r\n{tag} OK done\r\n")
//       .expect()                                  // any LOGIN
//       .send("{tag} NO [AUTHENTICATIONFAILED] no\r\n");
//
// After the last step the server waits for the client to close; a command
// that arrives then is recorded and answered by closing the connection, so
// that a client never waits on a reply the script does not have.
class ImapScript {
 public:
  struct Step {
    enum class Kind { send, expect, stall, close, reset, drop, dribble, call };
    Kind kind;
    std::string text{};  // send, dribble: the bytes; expect: the command wanted, tag aside ("" for any)
    std::chrono::milliseconds interval{0};  // dribble: the pause after each byte
    std::function<void()> action{};         // call
  };

  // Writes `bytes` as they stand, except that "{tag}" becomes the tag of the
  // last command received and "{tag-1}" the tag of the one before.
  ImapScript& send(std::string bytes);
  // Waits for the next command line. When `command` is given and the line,
  // tag aside, differs, the server notes a mismatch and closes the
  // connection.
  ImapScript& expect(std::string command = {});
  ImapScript& answer(std::string command, std::string reply);
  // Sends nothing more and keeps the connection open until the client
  // closes it; commands that arrive meanwhile are recorded, not answered.
  ImapScript& stall();
  // Sends the TLS close notice and closes the socket.
  ImapScript& close();
  // Resets the TCP connection at once, without a TLS close notice.
  ImapScript& reset();
  // Closes the socket in order (FIN) but without the TLS close notice.
  ImapScript& drop();
  // Writes `bytes` one at a time, each in a TLS record of its own, pausing
  // `interval` after each ("{tag}" as for send).
  ImapScript& dribble(std::string bytes, std::chrono::milliseconds interval);
  // Runs `action` on the server's thread when the script gets there: a test
  // acts at an exact point of the session (interrupts the client, removes a
  // folder ...).
  ImapScript& call(std::function<void()> action);

  const std::vector<Step>& steps() const { return steps_; }

 private:
  std::vector<Step> steps_;
};

// A greeting, CAPABILITY answered with IMAP4rev1, and any LOGIN answered OK
// with the capability list as after the login: the start of most sessions.
ImapScript logged_in_script();

// The whole reply to UID FETCH {uid} (BODY.PEEK[]), tagged with `tag`: the
// last command received, or "{tag-1}" for the one before it (a FETCH sent
// ahead of the STORE that came after it). The message's sequence number in
// the response is `sequence`, or the UID when it is 0.
std::string fetch_reply(int uid, std::string_view message, std::string_view tag = "{tag}", int sequence = 0);

// The whole reply to FETCH {set} (UID): one response per message, its
// sequence number and UID (uid_pairs_reply); or, given numbers alone, each
// its own UID.
std::string uid_pairs_reply(const std::vector<std::pair<int, int>>& messages);
std::string uids_reply(const std::vector<int>& numbers);

// A TLS IMAP server on 127.0.0.1 that serves each connection it accepts, one
// at a time, with the same script, on a thread of its own, and records every
// command line it receives.
class ScriptedImapServer {
 public:
  // The TLS versions the server offers: what a current server offers, or
  // only TLS 1.1, which clients must refuse.
  enum class TlsVersions { current, tls_1_1_only };

  // On a free port.
  explicit ScriptedImapServer(ImapScript script,
                              const CertificateFiles& certificate = TestCertificates::get().localhost(),
                              TlsVersions versions = TlsVersions::current);
  ~ScriptedImapServer();
  ScriptedImapServer(const ScriptedImapServer&) = delete;
  ScriptedImapServer& operator=(const ScriptedImapServer&) = delete;

  int port() const;
  // Command lines received on all connections so far, in order, without
  // their tags: "LOGIN archive@example.test \"pa\\\"ss\"".
  // A line without a space (a SASL response) is recorded whole.
  std::vector<std::string> commands() const;
  // Expected and received commands that differed.
  std::vector<std::string> mismatches() const;
  // TCP connections accepted, and how many of them completed TLS.
  int connections() const;
  int handshakes() const;
  // Waits until no connection is open any more (the client or the script
  // closed it); false when that takes longer than `limit`.
  bool wait_until_idle(std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Accepts TCP connections (the kernel completes them into its backlog) but
// never reads or writes: a server that stalls before TLS begins.
class SilentTcpListener {
 public:
  SilentTcpListener();  // on a free port
  ~SilentTcpListener();
  SilentTcpListener(const SilentTcpListener&) = delete;
  SilentTcpListener& operator=(const SilentTcpListener&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Answers every TCP connection with a plain-text IMAP greeting, no TLS, and
// closes it once the client has sent something or hung up: an IMAP server
// without implicit TLS on the port.
class PlainTextListener {
 public:
  PlainTextListener();  // on a free port
  ~PlainTextListener();
  PlainTextListener(const PlainTextListener&) = delete;
  PlainTextListener& operator=(const PlainTextListener&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace orvane::test_support
