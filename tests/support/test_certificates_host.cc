/*
 * Makes the certificates and keys for the TLS tests by running a shell script of openssl commands,
 * and lets programs trust the resulting CA for as long as an object lives. The first call of
 * TestCertificates::get() writes the script into its folder and runs it; files() then turns a name
 * into a pair of paths, which tls_server_context() loads into an OpenSSL context. TrustTestCa
 * points OpenSSL's two environment variables at the CA and puts the old values back at its end.
 * The environment belongs to the whole process, so overlapping TrustTestCa objects must end in the
 * reverse order of their creation.
 */
#include "support/test_certificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include <fmt/format.h>

#include "support/program_run.h"

namespace orvane::test_support {
namespace {

// Every certificate the TLS tests need. `openssl ca` is the only 3.0 tool
// that sets dates in the past, hence the small CA database for it. The keys
// are RSA: Wine's chain engine once refused a whole run's valid ECDSA-signed
// certificates as badly signed (0x80096004) and took the next run's; an
// ECDSA signature's encoding varies in length from one signing to the next,
// an RSA signature's does not.
constexpr const char* kScript = R"(set -e
key() { openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$1.key" 2>/dev/null; }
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

printf 'basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' > cn-only.ext
leaf_request cn-only localhost
openssl x509 -req -in cn-only.csr -CA ca.pem -CAkey ca.key -set_serial 1004 -days 825 \
  -extfile cn-only.ext -out cn-only.pem

mkdir ca-db && touch ca-db/index.txt && echo 1003 > ca-db/serial
printf '%s\n' '[ca]' 'default_ca = test_ca' '[test_ca]' 'database = ca-db/index.txt' 'serial = ca-db/serial' \
  'new_certs_dir = ca-db' 'certificate = ca.pem' 'private_key = ca.key' 'default_md = sha256' 'policy = any' \
  '[any]' 'commonName = supplied' > ca.cnf
leaf_request expired localhost
openssl ca -batch -notext -config ca.cnf -startdate 20200101000000Z -enddate 20200201000000Z \
  -in expired.csr -extfile localhost.ext -out expired.pem

key stranger-ca
openssl req -x509 -new -key stranger-ca.key -subj "/CN=orvane stranger CA" -days 3650 -out stranger-ca.pem \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign
leaf_request stranger localhost
openssl x509 -req -in stranger.csr -CA stranger-ca.pem -CAkey stranger-ca.key -set_serial 2001 -days 825 \
  -extfile localhost.ext -out stranger.pem

key self-signed
openssl req -x509 -new -key self-signed.key -subj "/CN=localhost" -days 825 -out self-signed.pem \
  -addext subjectAltName=DNS:localhost,IP:127.0.0.1
)";

// No value removes the variable instead of setting it to empty text, so that a saved "was not set"
// comes back as exactly that.
void set_variable(const char* name, const std::optional<std::string>& value) {
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
}

// Copies the text, because a later setenv or unsetenv may invalidate the pointer that getenv
// returned.
std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

// Adds `ca` to the ROOT store of the Wine prefix that the Windows programs
// run in (WINEPREFIX): a registry entry named by the SHA-1 of the DER, whose
// Blob is the serialized certificate property (id 0x20, 1, length, DER).
void trust_in_wine_prefix(const std::filesystem::path& ca, const std::filesystem::path& dir) {
  // A unique_ptr holding null skips its deleter, so a file that does not open simply leads to a
  // null certificate, and both failures end in the one throw below.
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(ca.c_str(), "r"), &std::fclose);
  std::unique_ptr<X509, void (*)(X509*)> certificate(
      file ? PEM_read_X509(file.get(), nullptr, nullptr, nullptr) : nullptr, &X509_free);
  if (!certificate) throw std::runtime_error("cannot read the test CA");
  // Given a null pointer, i2d_X509 allocates the buffer itself and stores its address here;
  // OPENSSL_free must release it.
  unsigned char* der = nullptr;
  const int length = i2d_X509(certificate.get(), &der);
  unsigned char sha1[EVP_MAX_MD_SIZE];
  unsigned int sha1_length = 0;
  X509_digest(certificate.get(), EVP_sha1(), sha1, &sha1_length);
  std::string name;
  // Two upper-case digits per byte: the 20 bytes of a SHA-1 give a key name of 40 characters.
  for (unsigned int i = 0; i < sha1_length; ++i) name += fmt::format("{:02X}", sha1[i]);
  std::string blob;
  // Regedit's hex list wants commas between the bytes but none before the first.
  const auto add = [&](unsigned char byte) { blob += fmt::format("{}{:02x}", blob.empty() ? "" : ",", byte); };
  // The header's three numbers go out lowest byte first: 0x20 becomes 20,00,00,00 and a length of
  // 800 (0x320) becomes 20,03,00,00.
  for (const std::uint32_t number : {0x20u, 1u, static_cast<std::uint32_t>(length)}) {
    for (int shift = 0; shift < 32; shift += 8) add(static_cast<unsigned char>(number >> shift));
  }
  for (int i = 0; i < length; ++i) add(der[i]);
  OPENSSL_free(der);
  write_file(dir / "trust.reg",
             fmt::format("REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\SystemCertificates\\Root\\"
                         "Certificates\\{}]\r\n\"Blob\"=hex:{}\r\n",
                         name, blob));
  // /S keeps regedit from opening a dialog, which would wait for an answer in an unattended run.
  const ProgramResult result = run_program("/usr/bin/env", {"wine", "regedit", "/S", "trust.reg"}, dir);
  if (result.exit_status != 0) throw std::runtime_error("regedit failed: " + result.standard_error);
}

}  // namespace

// The static is built on the first call, and other threads calling meanwhile wait for it. If the
// constructor throws, the next call tries again.
const TestCertificates& TestCertificates::get() {
  static const TestCertificates certificates;
  return certificates;
}

TestCertificates::TestCertificates() {
  write_file(dir_ / "make.sh", kScript);
  // The script uses relative names, hence the cd. Its `set -e` stops at the first failing command
  // and makes the exit status non-zero; the log then goes into the exception.
  const std::string command = "cd '" + dir_.path().string() + "' && bash make.sh > make.log 2>&1";
  if (std::system(command.c_str()) != 0) {
    throw std::runtime_error("making the test certificates failed:\n" + read_file(dir_ / "make.log"));
  }
}

// Only joins paths: "expired" gives expired.pem and expired.key. Whether they exist is not
// checked, so the name must be one that the script makes.
CertificateFiles TestCertificates::files(const std::string& name) const {
  return {dir_ / (name + ".pem"), dir_ / (name + ".key")};
}

TrustTestCa::TrustTestCa() : saved_file_(variable("SSL_CERT_FILE")), saved_dir_(variable("SSL_CERT_DIR")) {
  if (programs_run_under_wine()) {
    // The import runs once per process, however many objects are made; if it throws, the next
    // object tries again. The destructor does not take it back.
    static const bool trusted = [] {
      const TestCertificates& certificates = TestCertificates::get();
      trust_in_wine_prefix(certificates.ca(), certificates.ca().parent_path());
      return true;
    }();
    (void)trusted;
  }
  // Both variables are needed: with the file alone replaced, OpenSSL would still accept the CAs in
  // the system's certificate folder.
  set_variable("SSL_CERT_FILE", TestCertificates::get().ca().string());
  set_variable("SSL_CERT_DIR", empty_dir_.path().string());
}

TrustTestCa::~TrustTestCa() {
  set_variable("SSL_CERT_FILE", saved_file_);
  set_variable("SSL_CERT_DIR", saved_dir_);
}

// The caller owns the context and frees it with SSL_CTX_free; `server` only serves the error text.
// The key is loaded after the certificate, so OpenSSL checks that they match and a wrong pair
// fails here instead of at the first handshake.
SSL_CTX* tls_server_context(const CertificateFiles& certificate, std::string_view server) {
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  if (!context || SSL_CTX_use_certificate_chain_file(context, certificate.certificate.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(context, certificate.key.c_str(), SSL_FILETYPE_PEM) != 1) {
    // Also reached when SSL_CTX_new failed; SSL_CTX_free ignores null.
    SSL_CTX_free(context);
    throw std::runtime_error(fmt::format("cannot load {}'s certificate {}", server, certificate.certificate.string()));
  }
  return context;
}

}  // namespace orvane::test_support
