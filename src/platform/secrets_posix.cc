#include "platform/secrets.h"

namespace orvane {
namespace {

[[noreturn]] void refuse() {
  throw SecretProtectionError("本系统没有 Windows 数据保护 (DPAPI)，加密保存的密钥只能在 Windows 上使用");
}

}  // namespace

bool secret_protection_available() { return false; }

std::string protect_secret(std::string_view, std::string_view) { refuse(); }

std::string unprotect_secret(std::string_view, std::string_view) { refuse(); }

}  // namespace orvane
