/*
 * Compares two texts by their SHA-256 digests, because CRYPTO_memcmp takes one length for both
 * sides and the texts may differ in length.
 */
#include "platform/middleware/secure_compare.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

namespace platform::middleware {

bool SecureEqual(std::string_view a, std::string_view b) {
  unsigned char da[SHA256_DIGEST_LENGTH];
  unsigned char db[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(a.data()), a.size(), da);
  SHA256(reinterpret_cast<const unsigned char*>(b.data()), b.size(), db);
  return CRYPTO_memcmp(da, db, sizeof da) == 0;
}

}  // namespace platform::middleware
