#include "platform/server_chain.h"

#include <algorithm>
#include <memory>

#include <fmt/format.h>
// For dwUrlRetrievalTimeout, which bounds the engine's downloads.
#define CERT_CHAIN_PARA_HAS_EXTRA_FIELDS
#include <windows.h>
#include <wincrypt.h>

#include "platform/win32_support.h"

namespace orvane {
namespace {

struct StoreClose {
  void operator()(HCERTSTORE store) const { CertCloseStore(store, 0); }
};
struct CertificateFree {
  void operator()(PCCERT_CONTEXT certificate) const { CertFreeCertificateContext(certificate); }
};
struct ChainFree {
  void operator()(PCCERT_CHAIN_CONTEXT chain) const { CertFreeCertificateChain(chain); }
};

// The system's text for a chain engine's code, with the code itself, which
// is what a search or an administrator recognises.
std::string reason_text(DWORD code) {
  const std::string hex = fmt::format("0x{:08X}", code);
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
      reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text(buffer ? buffer : L"", length);
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' || text.back() == L'.' ||
                           text.back() == L'\u3002')) {
    text.pop_back();
  }
  if (text.empty()) return fmt::format("Windows 未认可证书链 ({})", hex);
  return fmt::format("{} ({})", win32::utf8_from_wide(text), hex);
}

}  // namespace

bool host_verifies_server_chains() { return true; }

std::optional<std::string> host_server_chain_verdict(const std::vector<std::string>& chain, const std::string& host,
                                                     std::chrono::milliseconds limit) {
  if (chain.empty()) return "服务器没有发送证书";
  // The certificates the server sent, for the engine to build the path from.
  std::unique_ptr<void, StoreClose> sent(CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr));
  if (!sent) return reason_text(GetLastError());
  std::unique_ptr<const CERT_CONTEXT, CertificateFree> leaf;
  for (const std::string& der : chain) {
    PCCERT_CONTEXT added = nullptr;
    if (!CertAddEncodedCertificateToStore(sent.get(), X509_ASN_ENCODING | PKCS_7_ASN_ENCODING,
                                          reinterpret_cast<const BYTE*>(der.data()), static_cast<DWORD>(der.size()),
                                          CERT_STORE_ADD_ALWAYS, leaf ? nullptr : &added)) {
      if (!leaf) return reason_text(GetLastError());
      continue;  // an unreadable extra certificate only leaves a gap for the engine to fill
    }
    if (!leaf) leaf.reset(added);
  }

  LPSTR server_authentication = const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH);
  CERT_CHAIN_PARA parameters{};
  parameters.cbSize = sizeof parameters;
  parameters.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  parameters.RequestedUsage.Usage.cUsageIdentifier = 1;
  parameters.RequestedUsage.Usage.rgpszUsageIdentifier = &server_authentication;
  // A missing root or intermediate is fetched within what is left of the
  // connection's time.
  parameters.dwUrlRetrievalTimeout = static_cast<DWORD>(std::clamp<long long>(limit.count(), 1000, 30000));
  PCCERT_CHAIN_CONTEXT built = nullptr;
  if (!CertGetCertificateChain(nullptr, leaf.get(), nullptr, sent.get(), &parameters, 0, nullptr, &built)) {
    return reason_text(GetLastError());
  }
  std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainFree> built_chain(built);

  std::wstring server_name = win32::wide_from_utf8(host);
  SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
  ssl.cbSize = sizeof ssl;
  ssl.dwAuthType = AUTHTYPE_SERVER;
  ssl.pwszServerName = server_name.data();
  CERT_CHAIN_POLICY_PARA policy{};
  policy.cbSize = sizeof policy;
  policy.pvExtraPolicyPara = &ssl;
  CERT_CHAIN_POLICY_STATUS status{};
  status.cbSize = sizeof status;
  if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, built_chain.get(), &policy, &status)) {
    return reason_text(GetLastError());
  }
  if (status.dwError != 0) return reason_text(status.dwError);
  return std::nullopt;
}

}  // namespace orvane
