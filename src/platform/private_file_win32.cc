/*
 * Keeps the secret encrypted with DPAPI, which ties it to the current Windows user. Writing
 * encrypts first and puts only the encrypted bytes on disk; reading takes the whole file and
 * decrypts it in memory. Both directions receive their output in a LocalBlob, which cleans up on
 * errors too.
 */
#include "platform/private_file.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "platform/file_write.h"
#include "platform/win32_support.h"

#include <wincrypt.h>

namespace orvane {
namespace {

// DPAPI allocates its output with LocalAlloc, so LocalFree must release it. The bytes are wiped
// first, as after decryption they are the secret itself. Do not copy one: both copies would free
// the same memory.
struct LocalBlob {
  DATA_BLOB blob{0, nullptr};
  ~LocalBlob() {
    if (blob.pbData != nullptr) {
      SecureZeroMemory(blob.pbData, blob.cbData);
      LocalFree(blob.pbData);
    }
  }
};

// Borrows the bytes, which must outlive the blob. The const_cast is there because DATA_BLOB has no
// const form; DPAPI only reads its input.
DATA_BLOB view(std::string_view bytes) {
  return DATA_BLOB{static_cast<DWORD>(bytes.size()), reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
}

}  // namespace

void write_private_file(const std::filesystem::path& path, std::string_view secret) {
  DATA_BLOB input = view(secret);
  LocalBlob output;
  if (!CryptProtectData(&input, L"orvane", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &output.blob)) {
    win32::throw_last_error("CryptProtectData");
  }
  write_file_atomically(path,
                        std::string_view(reinterpret_cast<const char*>(output.blob.pbData), output.blob.cbData));
}

std::optional<std::string> read_private_file(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec) && !ec) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("无法读取 " + path.string());
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  DATA_BLOB input = view(bytes);
  LocalBlob output;
  if (!CryptUnprotectData(&input, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &output.blob)) {
    win32::throw_error(GetLastError(),
                       "无法解密 " + win32::utf8_from_wide(path.wstring()) + "（它由另一个 Windows 账户或在另一台电脑上写入）");
  }
  // Copied out before the destructor of output wipes and frees the buffer.
  return std::string(reinterpret_cast<const char*>(output.blob.pbData), output.blob.cbData);
}

}  // namespace orvane
