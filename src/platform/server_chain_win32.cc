#include "platform/server_chain.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <fmt/format.h>
// For dwUrlRetrievalTimeout, which bounds the engine's downloads.
#define CERT_CHAIN_PARA_HAS_EXTRA_FIELDS
#include <windows.h>
#include <wincrypt.h>

#include "platform/console.h"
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
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text(buffer ? buffer : L"", length);
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' || text.back() == L'.' ||
                           text.back() == L'\u3002')) {
    text.pop_back();
  }
  if (text.empty()) return fmt::format("Windows 未认可证书链 ({})", hex);
  return fmt::format("{} ({})", win32::utf8_from_wide(text), hex);
}

// The longest the chain engine may take as a whole, fetching included:
// intermediates a server left out (each fetch bounded on its own) and
// revocation lists (bounded together).
constexpr std::chrono::milliseconds kLongestChainBuild{30000};

// One call of CertGetCertificateChain on a thread of its own, so that the
// wait for it is bounded as a whole and Ctrl+C is noticed meanwhile. The
// thread keeps the job alive: when the wait gives up, the call still ends
// on its own and frees what it used.
struct ChainJob {
  std::unique_ptr<void, StoreClose> sent;
  std::unique_ptr<const CERT_CONTEXT, CertificateFree> leaf;
  CERT_CHAIN_PARA parameters{};
  LPSTR usage = const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH);
  DWORD flags = 0;

  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainFree> built;
  DWORD error = 0;
};

// The policy's codes for a revocation status nobody could tell: no list
// published, or none reachable. Windows leaves them out when asked to
// ignore unknown revocation; Wine reports them all the same.
bool revocation_unknown(DWORD code) {
  return code == static_cast<DWORD>(CERT_E_REVOCATION_FAILURE) ||
         code == static_cast<DWORD>(CRYPT_E_NO_REVOCATION_CHECK) ||
         code == static_cast<DWORD>(CRYPT_E_REVOCATION_OFFLINE);
}

// The chain's error bits that only say nobody could tell its revocation
// status.
constexpr DWORD kRevocationUnknown = CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;

// Whether unknown revocation is all that is wrong with the chain: trusted,
// in time, for server authentication. The name is checked on its own after
// the engine's verdict, as on every host.
bool only_revocation_unknown(const CERT_CHAIN_CONTEXT& chain) {
  return (chain.TrustStatus.dwErrorStatus & ~kRevocationUnknown) == 0;
}

// The policy's code for the first of a chain's error bits (`errors`, with
// unknown revocation taken out), so that a refusal read from the chain
// itself says what the policy would have said.
DWORD chain_error_code(DWORD errors) {
  struct Meaning {
    DWORD bits;
    HRESULT code;
  };
  static constexpr Meaning kMeanings[] = {
      {CERT_TRUST_IS_REVOKED, CRYPT_E_REVOKED},
      {CERT_TRUST_IS_EXPLICIT_DISTRUST, TRUST_E_EXPLICIT_DISTRUST},
      {CERT_TRUST_IS_NOT_SIGNATURE_VALID, TRUST_E_CERT_SIGNATURE},
      {CERT_TRUST_IS_UNTRUSTED_ROOT, CERT_E_UNTRUSTEDROOT},
      {CERT_TRUST_IS_PARTIAL_CHAIN | CERT_TRUST_IS_CYCLIC, CERT_E_CHAINING},
      {CERT_TRUST_IS_NOT_TIME_VALID | CERT_TRUST_IS_NOT_TIME_NESTED, CERT_E_EXPIRED},
      {CERT_TRUST_IS_NOT_VALID_FOR_USAGE, CERT_E_WRONG_USAGE},
      {CERT_TRUST_INVALID_BASIC_CONSTRAINTS, TRUST_E_BASIC_CONSTRAINTS},
      {CERT_TRUST_INVALID_NAME_CONSTRAINTS | CERT_TRUST_HAS_NOT_SUPPORTED_NAME_CONSTRAINT |
           CERT_TRUST_HAS_NOT_DEFINED_NAME_CONSTRAINT | CERT_TRUST_HAS_NOT_PERMITTED_NAME_CONSTRAINT |
           CERT_TRUST_HAS_EXCLUDED_NAME_CONSTRAINT,
       CERT_E_INVALID_NAME},
      {CERT_TRUST_INVALID_POLICY_CONSTRAINTS | CERT_TRUST_NO_ISSUANCE_CHAIN_POLICY, CERT_E_INVALID_POLICY},
      {CERT_TRUST_INVALID_EXTENSION | CERT_TRUST_HAS_NOT_SUPPORTED_CRITICAL_EXT, CERT_E_CRITICAL},
  };
  for (const Meaning& meaning : kMeanings) {
    if (errors & meaning.bits) return static_cast<DWORD>(meaning.code);
  }
  // A weak signature, or a bit newer than this list.
  return static_cast<DWORD>(TRUST_E_FAIL);
}

void build_chain(const std::shared_ptr<ChainJob>& job) {
  PCCERT_CHAIN_CONTEXT built = nullptr;
  const BOOL ok = CertGetCertificateChain(nullptr, job->leaf.get(), nullptr, job->sent.get(), &job->parameters,
                                          job->flags, nullptr, &built);
  const DWORD error = ok ? 0 : GetLastError();
  std::lock_guard lock(job->mutex);
  job->built.reset(ok ? built : nullptr);
  job->error = error;
  job->done = true;
  job->finished.notify_all();
}

}  // namespace

bool host_verifies_server_chains() { return true; }

std::optional<std::string> host_server_chain_verdict(const std::vector<std::string>& chain, const std::string& host,
                                                     std::chrono::milliseconds limit) {
  if (chain.empty()) return "服务器没有发送证书";
  auto job = std::make_shared<ChainJob>();
  // The certificates the server sent, for the engine to build the path from.
  job->sent.reset(CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr));
  if (!job->sent) return reason_text(GetLastError());
  for (const std::string& der : chain) {
    PCCERT_CONTEXT added = nullptr;
    if (!CertAddEncodedCertificateToStore(job->sent.get(), X509_ASN_ENCODING | PKCS_7_ASN_ENCODING,
                                          reinterpret_cast<const BYTE*>(der.data()), static_cast<DWORD>(der.size()),
                                          CERT_STORE_ADD_ALWAYS, job->leaf ? nullptr : &added)) {
      if (!job->leaf) return reason_text(GetLastError());
      continue;  // an unreadable extra certificate only leaves a gap for the engine to fill
    }
    if (!job->leaf) job->leaf.reset(added);
  }

  const auto wait = std::clamp<std::chrono::milliseconds>(limit, std::chrono::milliseconds(1000), kLongestChainBuild);
  CERT_CHAIN_PARA& parameters = job->parameters;
  parameters.cbSize = sizeof parameters;
  parameters.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  parameters.RequestedUsage.Usage.cUsageIdentifier = 1;
  parameters.RequestedUsage.Usage.rgpszUsageIdentifier = &job->usage;
  // A missing root or intermediate is fetched within what is left of the
  // connection's time; all revocation lists together get as much.
  parameters.dwUrlRetrievalTimeout = static_cast<DWORD>(wait.count());
  // Revocation is asked of every certificate but the root, which no list
  // can revoke; a list that cannot be had leaves the status unknown, which
  // the policy below accepts, as browsers do, while a revoked certificate
  // is refused.
  job->flags = CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT | CERT_CHAIN_REVOCATION_ACCUMULATIVE_TIMEOUT;

  std::thread(build_chain, job).detach();
  std::unique_lock lock(job->mutex);
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (!job->done) {
    if (interrupt_requested()) return "已中断";
    if (std::chrono::steady_clock::now() >= deadline) {
      return fmt::format("Windows 在 {} 秒内未能完成证书链验证（下载中间证书或吊销列表超时）", wait.count() / 1000);
    }
    job->finished.wait_for(lock, std::chrono::milliseconds(100));
  }
  if (!job->built) return reason_text(job->error);
  const CERT_CHAIN_CONTEXT* built_chain = job->built.get();
  if (built_chain->TrustStatus.dwErrorStatus & CERT_TRUST_IS_REVOKED) {
    return reason_text(static_cast<DWORD>(CRYPT_E_REVOKED));
  }

  std::wstring server_name = win32::wide_from_utf8(host);
  SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
  ssl.cbSize = sizeof ssl;
  ssl.dwAuthType = AUTHTYPE_SERVER;
  ssl.pwszServerName = server_name.data();
  // SECURITY_FLAG_IGNORE_REVOCATION (wininet.h): an unknown status is no
  // failure, and a revoked certificate was refused above.
  constexpr DWORD kIgnoreRevocation = 0x00000080;
  ssl.fdwChecks = kIgnoreRevocation;
  CERT_CHAIN_POLICY_PARA policy{};
  policy.cbSize = sizeof policy;
  policy.dwFlags = CERT_CHAIN_POLICY_IGNORE_ALL_REV_UNKNOWN_FLAGS;
  policy.pvExtraPolicyPara = &ssl;
  CERT_CHAIN_POLICY_STATUS status{};
  status.cbSize = sizeof status;
  if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, built_chain, &policy, &status)) {
    return reason_text(GetLastError());
  }
  if (status.dwError != 0 && !(revocation_unknown(status.dwError) && only_revocation_unknown(*built_chain))) {
    return reason_text(status.dwError);
  }
  // The policy's success is not the last word: Wine's passes a chain that
  // ends at a certificate whose issuer is in no store (a partial chain),
  // though the chain itself says so. Every error the chain carries refuses
  // it, but a revocation status nobody could tell.
  if (const DWORD errors = built_chain->TrustStatus.dwErrorStatus & ~kRevocationUnknown; errors != 0) {
    return reason_text(chain_error_code(errors));
  }
  return std::nullopt;
}

}  // namespace orvane
