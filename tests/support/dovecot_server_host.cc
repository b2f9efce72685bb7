/*
 * Runs a real Dovecot as a child process, configured to keep its files in one temp folder. The
 * constructor lays out the Maildir, then repeats port, configuration and start() until a port
 * holds. From there seed() delivers mail by writing files straight into the Maildir, while folders
 * and flags are read and changed by running doveadm against the same dovecot.conf. start() and
 * stop() share pid_, where -1 means there is no child to stop.
 */
#include "support/dovecot_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

#include "support/scripted_imap_server.h"
#include "support/test_certificates.h"

namespace orvane::test_support {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Debian's mail user: it owns the mail files, and the configuration allows
// no other uid.
constexpr int kMailUid = 8;
constexpr int kMailGid = 8;
// Dovecot's exit status when its port (or folder) is in use.
constexpr int kAddressInUse = 89;

bool port_accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool accepted = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return accepted;
}

void chown_to_mail_user(const fs::path& path) {
  if (::chown(path.c_str(), kMailUid, kMailGid) != 0) throw std::runtime_error("chown failed: " + path.string());
}

// Runs the command through the shell and reads until its output closes. The exit status is lost in
// the deleter, so callers add 2>&1 and judge by the text.
std::string run_and_read(const std::string& command) {
  const std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) throw std::runtime_error("cannot run: " + command);
  std::string output;
  char buffer[4096];
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get())) output.append(buffer, n);
  return output;
}

}  // namespace

bool dovecot_can_run() { return ::geteuid() == 0; }

DovecotServer::DovecotServer(Options options) : options_(std::move(options)) {
  // Mode 0711: the mail and dovecot users must pass through this folder to reach their files, but
  // need not list it.
  fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  for (const char* sub : {"", "/cur", "/new", "/tmp"}) fs::create_directories(maildir().string() + sub);
  for (fs::path p = maildir(); p != dir_.path(); p = p.parent_path()) chown_to_mail_user(p);
  for (const char* sub : {"cur", "new", "tmp"}) chown_to_mail_user(maildir() / sub);

  // A free port can be taken by someone else before Dovecot binds it: then
  // another one is tried.
  for (int attempt = 1;; ++attempt) {
    port_ = free_tcp_port();
    write_configuration();
    // False means only a taken port; other failures throw and end the loop. The next round writes
    // the configuration again, since the port is part of it.
    if (start()) return;
    if (attempt == 10) {
      throw std::runtime_error(fmt::format("no free port taken; dovecot log:\n{}", server_log()));
    }
  }
}

DovecotServer::~DovecotServer() { stop(); }

fs::path DovecotServer::maildir() const { return dir_ / "home" / "Maildir"; }

void DovecotServer::write_configuration() const {
  const std::string dir = dir_.path().string();
  const CertificateFiles& certificate = TestCertificates::get().localhost();
  // One passwd-file line: user, password, uid 8, gid 8, an empty field, then the home folder,
  // under which ~/Maildir is maildir(). "{{PLAIN}}" comes out as "{PLAIN}".
  write_file(dir_ / "passwd",
             fmt::format("{}:{{PLAIN}}{}:{}:{}::{}/home\n", options_.user, options_.password, kMailUid, kMailGid, dir));
  // The auth process reads it as the dovecot user; without this every
  // login fails with AUTHENTICATIONFAILED.
  const group* dovecot_group = ::getgrnam("dovecot");
  if (!dovecot_group || ::chown((dir_ / "passwd").c_str(), 0, dovecot_group->gr_gid) != 0) {
    throw std::runtime_error("cannot hand the passwd file to the dovecot group");
  }
  fs::permissions(dir_ / "passwd", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  std::string read_only;
  if (options_.read_only_inbox) {
    // Only lookup (l) and read (r) are granted, so the owner can open the inbox but not change
    // flags or add mail.
    write_file(dir_ / "global-acl", "INBOX owner lr\n");
    read_only = fmt::format(
        "mail_plugins = acl\nprotocol imap {{\n  mail_plugins = $mail_plugins imap_acl\n}}\n"
        "plugin {{\n  acl = vfile:{}/global-acl\n}}\n",
        dir);
  }
  std::string oauth2;
  if (!options_.oauth2_introspection_url.empty()) {
    // The auth process reads these as the dovecot user.
    fs::copy_file(TestCertificates::get().ca(), dir_ / "oauth2-ca.pem", fs::copy_options::overwrite_existing);
    write_file(dir_ / "oauth2.conf.ext",
               fmt::format("introspection_mode = post\nintrospection_url = {}\nusername_attribute = username\n"
                           "active_attribute = active\nactive_value = true\ntls_ca_cert_file = {}/oauth2-ca.pem\n",
                           options_.oauth2_introspection_url, dir));
    for (const char* name : {"oauth2-ca.pem", "oauth2.conf.ext"}) {
      fs::permissions(dir_ / name,
                      fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    }
    // Setting auth_mechanisms replaces the default, so plain and login are named again. The
    // mechanisms filter keeps this passdb to bearer tokens and leaves passwords to the passwd-file
    // one below it.
    oauth2 = fmt::format(
        "auth_mechanisms = plain login xoauth2 oauthbearer\n"
        "passdb {{\n  driver = oauth2\n  mechanisms = xoauth2 oauthbearer\n  args = {}/oauth2.conf.ext\n}}\n",
        dir);
  }
  std::string name_space;
  if (options_.separator) {
    name_space = fmt::format("namespace inbox {{\n  inbox = yes\n  separator = {}\n}}\n", *options_.separator);
  }
  // Doubled braces come out single, for Dovecot's own blocks. "<" before a path makes Dovecot read
  // the value from that file. Port 0 turns the plain imap listener off, leaving only imaps. The
  // folders and instance_name differ per object, so that instances do not clash.
  write_file(
      dir_ / "dovecot.conf",
      fmt::format(R"(base_dir = {dir}/run
state_dir = {dir}/state
log_path = {dir}/dovecot.log
info_log_path = {dir}/dovecot.log
instance_name = orvane-{port}-{name}
protocols = imap
listen = 127.0.0.1
ssl = required
ssl_cert = <{cert}
ssl_key = <{key}
ssl_min_protocol = TLSv1.2
disable_plaintext_auth = yes
# A wrong password is answered at once, not after seconds of penalty.
auth_failure_delay = 0
first_valid_uid = {uid}
last_valid_uid = {uid}
mail_location = maildir:~/Maildir
{name_space}{oauth2}passdb {{
  driver = passwd-file
  args = scheme=PLAIN username_format=%u {dir}/passwd
}}
userdb {{
  driver = passwd-file
  args = username_format=%u {dir}/passwd
}}
service imap-login {{
  inet_listener imap {{
    port = 0
  }}
  inet_listener imaps {{
    port = {port}
    ssl = yes
  }}
}}
service anvil {{
  unix_listener anvil-auth-penalty {{
    mode = 0
  }}
}}
{read_only})",
                  fmt::arg("dir", dir), fmt::arg("port", port_), fmt::arg("name", dir_.path().filename().string()),
                  fmt::arg("cert", certificate.certificate.string()), fmt::arg("key", certificate.key.string()),
                  fmt::arg("uid", kMailUid), fmt::arg("read_only", read_only), fmt::arg("oauth2", oauth2),
                  fmt::arg("name_space", name_space)));
}

bool DovecotServer::start() {
  const std::string config = (dir_ / "dovecot.conf").string();
  const std::string output = (dir_ / "dovecot.out").string();
  // -F keeps Dovecot in the foreground, so the forked pid is the master that waitpid() and kill()
  // address. The strings are built before fork(), as the child of a threaded process should not
  // allocate.
  const char* const argv[] = {"dovecot", "-F", "-c", config.c_str(), nullptr};
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Its own process group, so that a stubborn instance can be killed with
    // all its children; and a death signal, so that it ends with a test
    // process that crashed before its destructor ran.
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before prctl() took effect, no death signal will come; the changed parent
    // pid shows it.
    if (::getppid() != parent) ::_exit(1);
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ::dup2(out, 1);
    ::dup2(out, 2);
    ::execvp(argv[0], const_cast<char* const*>(argv));
    ::_exit(127);
  }
  pid_ = pid;

  const auto give_up = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < give_up) {
    int status = 0;
    // Checked first, so that an early end is noticed at once and not after 30 seconds. The child
    // is reaped here, so pid_ is cleared to keep stop() from signalling a reused pid.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      if (WIFEXITED(status) && WEXITSTATUS(status) == kAddressInUse) return false;
      // The raw wait status is shown: a dovecot that could not be executed, _exit(127), reads 127
      // * 256 = 32512.
      throw std::runtime_error(
          fmt::format("dovecot ended at start (status {}):\n{}\n{}", status, read_file(output), server_log()));
    }
    // The PID file appears after the port is bound; both mean ready.
    if (fs::exists(dir_ / "run" / "master.pid") && port_accepts(port_)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // start() runs inside the constructor, and a throw from there skips the destructor, so the child
  // must be stopped here.
  stop();
  throw std::runtime_error("dovecot did not become ready:\n" + server_log());
}

// SIGTERM gets 10 seconds, then SIGKILL goes to the whole group: a negative pid names the group,
// whose id is the child's pid through setpgid(0, 0). Setting pid_ to -1 makes a second call do
// nothing.
void DovecotServer::stop() noexcept {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  const auto give_up = Clock::now() + std::chrono::seconds(10);
  int status = 0;
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (Clock::now() > give_up) {
      ::kill(-pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(-pid_, SIGKILL);  // any child the master left behind
  pid_ = -1;
}

void DovecotServer::seed(std::string_view bytes, bool seen) {
  // Names that sort in seeding order: the server numbers messages by name.
  const std::string name = fmt::format("1700000000.M{:06}P1.orvane-test", ++seeded_);
  // In a Maildir "new" holds unseen mail, and ":2,S" on a name in "cur" is the Seen flag. Zero
  // padding keeps message 2 (M000002) before message 10 (M000010).
  const fs::path path = seen ? maildir() / "cur" / (name + ":2,S") : maildir() / "new" / name;
  write_file(path, bytes);
  chown_to_mail_user(path);
}

void DovecotServer::reset_flags() {
  const std::string output =
      run_and_read(fmt::format("doveadm -c '{}' flags remove '\\Seen' -u '{}' mailbox INBOX all 2>&1",
                               (dir_ / "dovecot.conf").string(), options_.user));
  // doveadm prints nothing on success here, so output of any kind is taken as the error.
  if (!output.empty()) throw std::runtime_error("doveadm flags remove failed: " + output);
}

std::string DovecotServer::server_name(std::string_view name) const {
  std::string server(name);
  // "a/b" becomes "a.b" when no separator is configured.
  std::replace(server.begin(), server.end(), '/', options_.separator.value_or('.'));
  return server;
}

void DovecotServer::create_folder(std::string_view name) {
  const std::string output =
      run_and_read(fmt::format("doveadm -c '{}' mailbox create -u '{}' '{}' 2>&1", (dir_ / "dovecot.conf").string(),
                               options_.user, server_name(name)));
  if (!output.empty()) throw std::runtime_error("doveadm mailbox create failed: " + output);
}

std::vector<InboxMessage> DovecotServer::inbox() const { return folder("INBOX"); }

std::vector<InboxMessage> DovecotServer::folder(std::string_view name) const {
  const std::string output =
      run_and_read(fmt::format("doveadm -c '{}' -f tab fetch -u '{}' 'seq flags hdr.subject' mailbox '{}' all 2>&1",
                               (dir_ / "dovecot.conf").string(), options_.user, server_name(name)));
  std::istringstream lines(output);
  std::string line;
  std::getline(lines, line);  // the column names
  // 2>&1 mixes error text into the output; whatever does not open with the column header, nothing
  // at all included, is thrown.
  if (line.rfind("seq\t", 0) != 0) throw std::runtime_error("doveadm fetch failed: " + output);
  std::vector<InboxMessage> messages;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    InboxMessage message;
    std::string sequence;
    std::getline(fields, sequence, '\t');
    std::getline(fields, message.flags, '\t');
    std::getline(fields, message.subject);
    message.sequence = std::stoi(sequence);
    messages.push_back(std::move(message));
  }
  return messages;
}

std::string DovecotServer::server_log() const {
  // Used while error messages are built, also when Dovecot ended before it wrote a log: that gives
  // an empty string.
  std::error_code ec;
  return fs::exists(dir_ / "dovecot.log", ec) ? read_file(dir_ / "dovecot.log") : std::string();
}

}  // namespace orvane::test_support
