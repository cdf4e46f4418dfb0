/*
 * Wraps OpenSSL's block functions for std::string: the output is sized for the largest result,
 * then cut to what was really produced.
 */
#include "platform/smtp/base64.h"

#include <openssl/evp.h>

namespace platform::smtp {

std::string Base64Encode(std::string_view bytes) {
  // Each started group of 3 bytes takes 4 characters, so 4 bytes take 4 * (6 / 3) = 8.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::optional<std::string> Base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  // EVP_DecodeBlock itself trims blanks around the text, so they are refused beforehand.
  if (text.find_first_of(" \t\r\n") != std::string_view::npos) return std::nullopt;
  std::string out(3 * (text.size() / 4), '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock counts the padding as zero bytes; take them off again.
  size_t size = static_cast<size_t>(n);
  // "YQ==" decodes to 3 bytes; its two "=" bring the size down to 1.
  for (size_t i = text.size(); i > 0 && text[i - 1] == '=' && size > 0; --i) --size;
  out.resize(size);
  return out;
}

}  // namespace platform::smtp
