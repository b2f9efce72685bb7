#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/temp_dir.h"

struct ssl_ctx_st;  // OpenSSL's SSL_CTX

namespace orvane::test_support {

struct CertificateFiles {
  std::filesystem::path certificate;  // PEM
  std::filesystem::path key;          // PEM, unencrypted
};

// A TLS server context that presents `certificate`, for the test servers;
// the caller frees it with SSL_CTX_free. Throws std::runtime_error naming
// `server` when the files cannot be loaded.
ssl_ctx_st* tls_server_context(const CertificateFiles& certificate, std::string_view server);

// A throwaway certificate authority and server certificates (EC P-256), made
// with the openssl command-line tool the first time a test asks for them,
// once per test process.
class TestCertificates {
 public:
  static const TestCertificates& get();

  // The CA's certificate: what a client must trust.
  std::filesystem::path ca() const { return dir_ / "ca.pem"; }
  // For DNS:localhost and IP:127.0.0.1, issued by the CA.
  CertificateFiles localhost() const { return files("localhost"); }
  // For DNS:mail.other.test only, issued by the CA.
  CertificateFiles other_name() const { return files("other-name"); }
  // For localhost, issued by the CA, valid only in January 2020.
  CertificateFiles expired() const { return files("expired"); }
  // With the subject's common name localhost but no alternative names.
  CertificateFiles common_name_only() const { return files("cn-only"); }
  // For localhost, issued by another CA that nothing trusts and whose
  // certificate the server does not send.
  CertificateFiles from_stranger_ca() const { return files("stranger"); }
  // For localhost, signed by its own key.
  CertificateFiles self_signed() const { return files("self-signed"); }

 private:
  TestCertificates();
  CertificateFiles files(const std::string& name) const;
  TempDir dir_{"orvane-certs"};
};

// While it lives, this process and the programs it starts trust exactly the
// test CA: SSL_CERT_FILE names it and SSL_CERT_DIR an empty folder. (Shells
// here export both for the system's store, so every TLS test sets them.)
// Windows programs under Wine trust it through the prefix's ROOT store,
// where it is added once and stays.
class TrustTestCa {
 public:
  TrustTestCa();
  ~TrustTestCa();
  TrustTestCa(const TrustTestCa&) = delete;
  TrustTestCa& operator=(const TrustTestCa&) = delete;

 private:
  TempDir empty_dir_{"orvane-no-certs"};
  std::optional<std::string> saved_file_;
  std::optional<std::string> saved_dir_;
};

}  // namespace orvane::test_support
