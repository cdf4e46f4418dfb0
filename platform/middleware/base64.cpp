/*
 * Converts between bytes and Base64 text, with one shared decoder and one shared encoder behind
 * four thin public functions. Each public function picks an alphabet and settles the padding: the
 * standard decoder strips "=" before the shared loop, while the URL-safe one passes its text
 * straight on. The lookup tables are built at compile time and only read afterwards, so calls
 * share no mutable state.
 */
#include "platform/middleware/base64.h"

#include <array>
#include <cstdint>

namespace platform::middleware {

namespace {

constexpr std::string_view kStd =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kURL =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Reverse table: the 6-bit value of each character, or -1.
constexpr std::array<std::int8_t, 256> Reverse(std::string_view alphabet) {
  std::array<std::int8_t, 256> table{};
  // Must come before the loop: 0 is a valid digit value ("A"), so unset entries need a different
  // mark.
  table.fill(-1);
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  }
  return table;
}
constexpr auto kStdReverse = Reverse(kStd);
constexpr auto kURLReverse = Reverse(kURL);

// Decodes unpadded text; a remainder of 1 character after full groups cannot occur.
std::optional<std::string> DecodeUnpadded(std::string_view text,
                                          const std::array<std::int8_t, 256>& table) {
  // One character carries only 6 bits, too few for a byte.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  // The 2 covers a partial group: 2 characters give 1 byte, 3 give 2.
  out.reserve(text.size() / 4 * 3 + 2);
  std::uint32_t acc = 0;
  int bits = 0;
  for (const char ch : text) {
    // The table's entries are small numbers or -1 for "no Base64 digit": signed on purpose.
    const int v = table[static_cast<unsigned char>(ch)];  // NOLINT(bugprone-signed-char-misuse)
    if (v < 0) return std::nullopt;
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    // Over a group of four the pending bits run 6, 12 to 4, 10 to 2, 8 to 0, so at most one byte
    // is ready per character. Older bits shifted off the top of acc were already written.
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  return out;
}

std::string Encode(std::string_view bytes, std::string_view alphabet, bool pad) {
  std::string out;
  // Rounds up to whole groups: 4 bytes reserve 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n = (static_cast<unsigned char>(bytes[i]) << 16) |
                            (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                            static_cast<unsigned char>(bytes[i + 2]);
    out.push_back(alphabet[(n >> 18) & 63]);
    out.push_back(alphabet[(n >> 12) & 63]);
    out.push_back(alphabet[(n >> 6) & 63]);
    out.push_back(alphabet[n & 63]);
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // The missing bytes count as zero bits. For "f" (0x66) the two digits are 25 and 32, giving
    // "Zg", then "==" if padded.
    std::uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out.push_back(alphabet[(n >> 18) & 63]);
    out.push_back(alphabet[(n >> 12) & 63]);
    if (rest == 2) out.push_back(alphabet[(n >> 6) & 63]);
    if (pad) out.append(rest == 1 ? "==" : "=");
  }
  return out;
}

}  // namespace

std::optional<std::string> DecodeStdBase64(std::string_view text) {
  // Empty text passes and decodes to an empty string.
  if (text.size() % 4 != 0) return std::nullopt;
  // At most two "=" and only at the very end; the rest is the unpadded form.
  std::size_t pad = 0;
  while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
  // An "=" left further forward has no table entry, so it is refused there.
  return DecodeUnpadded(text.substr(0, text.size() - pad), kStdReverse);
}

std::string EncodeStdBase64(std::string_view bytes) {
  return Encode(bytes, kStd, true);
}

std::optional<std::string> DecodeRawURLBase64(std::string_view text) {
  return DecodeUnpadded(text, kURLReverse);
}

std::string EncodeRawURLBase64(std::string_view bytes) {
  return Encode(bytes, kURL, false);
}

}  // namespace platform::middleware
