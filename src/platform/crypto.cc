/*
 * Thin wrappers over OpenSSL that return raw bytes in a std::string, sized beforehand so that the
 * library writes straight into it.
 */
#include "platform/crypto.h"

#include <stdexcept>

#include <openssl/rand.h>
#include <openssl/sha.h>

namespace orvane {

std::string random_bytes(std::size_t count) {
  std::string bytes(count, '\0');
  // A count of 0 skips the generator and gives an empty string.
  if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1) {
    throw std::runtime_error("系统的安全随机数不可用");
  }
  return bytes;
}

std::string sha256(std::string_view bytes) {
  std::string digest(SHA256_DIGEST_LENGTH, '\0');
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
         reinterpret_cast<unsigned char*>(digest.data()));
  return digest;
}

}  // namespace orvane
