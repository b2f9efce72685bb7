/*
 * Copies the X.509 certificates of the ROOT system store into strings of their own, so the result
 * stays valid after the store is closed.
 */
#include "platform/root_certificates.h"

#include <system_error>

#include <windows.h>
#include <wincrypt.h>

#include "platform/winsock_support.h"

namespace orvane {

std::optional<std::vector<std::string>> system_root_certificates() {
  HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
  if (!store) {
    throw std::system_error(static_cast<int>(GetLastError()), windows_error_category(), "CertOpenSystemStoreW(ROOT)");
  }
  std::vector<std::string> certificates;
  PCCERT_CONTEXT context = nullptr;
  // CertEnumCertificatesInStore frees the previous context on each call.
  while ((context = CertEnumCertificatesInStore(store, context)) != nullptr) {
    // An entry in another encoding is skipped; a store with no match gives an empty vector, not
    // nullopt.
    if (context->dwCertEncodingType & X509_ASN_ENCODING) {
      certificates.emplace_back(reinterpret_cast<const char*>(context->pbCertEncoded), context->cbCertEncoded);
    }
  }
  CertCloseStore(store, 0);
  return certificates;
}

}  // namespace orvane
