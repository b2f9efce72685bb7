/*
 * Makes a set of certificates by running a shell script in a temporary folder, and points
 * OpenSSL's trust settings at the resulting CA through environment variables. The script runs when
 * the shared instance is first asked for, and its files stay until that instance is destroyed at
 * exit. The trust guard saves both variables, replaces them, and puts them back when it goes, so
 * guards that overlap must end in reverse order.
 */
#include "support/test_certificates.h"

#include <cstdlib>
#include <stdexcept>

namespace orvane::testing {
namespace {

// Every certificate the TLS tests need. `openssl ca` is the only 3.0 tool
// that sets dates in the past, hence the small CA database for it.
constexpr const char* kScript = R"(set -e
key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1.key"; }
leaf_request() { key "$1"; openssl req -new -key "$1.key" -subj "/CN=$2" -out "$1.csr"; }
printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' > localhost.ext
printf 'subjectAltName=DNS:mail.other.test\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' > other-name.ext

key ca
openssl req -x509 -new -key ca.key -subj "/CN=orvane test CA" -days 3650 -out ca.pem \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign

leaf_request localhost localhost
openssl x509 -req -in localhost.csr -CA ca.pem -CAkey ca.key -set_serial 1001 -days 825 \
  -extfile localhost.ext -out localhost.pem
leaf_request other-name mail.other.test
openssl x509 -req -in other-name.csr -CA ca.pem -CAkey ca.key -set_serial 1002 -days 825 \
  -extfile other-name.ext -out other-name.pem

mkdir ca-db && touch ca-db/index.txt && echo 1003 > ca-db/serial
printf '%s\n' '[ca]' 'default_ca = test_ca' '[test_ca]' 'database = ca-db/index.txt' 'serial = ca-db/serial' \
  'new_certs_dir = ca-db' 'certificate = ca.pem' 'private_key = ca.key' 'default_md = sha256' 'policy = any' \
  '[any]' 'commonName = supplied' > ca.cnf
leaf_request expired localhost
openssl ca -batch -notext -config ca.cnf -startdate 20200101000000Z -enddate 20200201000000Z \
  -in expired.csr -extfile localhost.ext -out expired.pem

key self-signed
openssl req -x509 -new -key self-signed.key -subj "/CN=localhost" -days 825 -out self-signed.pem \
  -addext subjectAltName=DNS:localhost,IP:127.0.0.1
)";

// No value means that the variable is removed, which differs from setting it to an empty string.
void set_variable(const char* name, const std::optional<std::string>& value) {
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
}

// Copies the text, because a later setenv may invalidate the pointer getenv returned.
std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

}  // namespace

// If the constructor throws, the static stays unmade and the next call runs the script again.
const TestCertificates& TestCertificates::get() {
  static const TestCertificates certificates;
  return certificates;
}

TestCertificates::TestCertificates() {
  write_file(dir_ / "make.sh", kScript);
  // The folder stands in single quotes, so its path may hold spaces but no single quote. `set -e`
  // in the script turns a failed step into the non-zero status checked below.
  const std::string command = "cd '" + dir_.path().string() + "' && bash make.sh > make.log 2>&1";
  if (std::system(command.c_str()) != 0) {
    throw std::runtime_error("making the test certificates failed:\n" + read_file(dir_ / "make.log"));
  }
}

// "expired" gives expired.pem and expired.key, the names the script writes.
CertificateFiles TestCertificates::files(const std::string& name) const {
  return {dir_ / (name + ".pem"), dir_ / (name + ".key")};
}

// The old values are saved in the initializers, before the body overwrites them.
TrustTestCa::TrustTestCa() : saved_file_(variable("SSL_CERT_FILE")), saved_dir_(variable("SSL_CERT_DIR")) {
  set_variable("SSL_CERT_FILE", TestCertificates::get().ca().string());
  set_variable("SSL_CERT_DIR", empty_dir_.path().string());
}

// Runs before the members are destroyed, so SSL_CERT_DIR no longer names the empty folder when
// that is removed.
TrustTestCa::~TrustTestCa() {
  set_variable("SSL_CERT_FILE", saved_file_);
  set_variable("SSL_CERT_DIR", saved_dir_);
}

}  // namespace orvane::testing
