#include "platform/http/etag.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace platform::http {

namespace {

std::string_view Opaque(std::string_view tag) {
  if (tag.starts_with("W/")) tag.remove_prefix(2);
  return tag;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

namespace {

constexpr std::uint64_t kOdd1 = 0x9e3779b97f4a7c15ULL;
constexpr std::uint64_t kOdd2 = 0xc2b2ae3d27d4eb4fULL;

// Eight bytes as a little-endian number, so that every host gives the same tags.
std::uint64_t Word(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  if constexpr (std::endian::native == std::endian::big) w = std::byteswap(w);
  return w;
}

std::uint64_t Rotl(std::uint64_t x, int r) {
  return (x << r) | (x >> (64 - r));
}

std::uint64_t Mix(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return h;
}

// 64 bits of the bytes. Four lanes take eight bytes each per step, so that the multiplies of
// a step run side by side: a page's tag costs a few hundred nanoseconds, not the ten
// microseconds of a byte-by-byte hash.
std::uint64_t Hash(std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t n = bytes.size();
  std::uint64_t lane[4] = {kOdd1, kOdd2, ~kOdd1, ~kOdd2};
  for (; n >= 32; p += 32, n -= 32) {
    for (int i = 0; i < 4; ++i) lane[i] = Rotl(lane[i] ^ (Word(p + 8 * i) * kOdd2), 31) * kOdd1;
  }
  std::uint64_t h = Rotl(lane[0], 1) ^ Rotl(lane[1], 7) ^ Rotl(lane[2], 12) ^ Rotl(lane[3], 18);
  for (; n >= 8; p += 8, n -= 8) h = Rotl(h ^ (Word(p) * kOdd2), 27) * kOdd1;
  for (; n > 0; ++p, --n) h = Rotl(h ^ (static_cast<unsigned char>(*p) * kOdd1), 11) * kOdd2;
  return Mix(h ^ bytes.size());
}

}  // namespace

std::string ETagOf(std::string_view bytes) {
  const std::uint64_t h = Hash(bytes);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(18, '"');
  for (int i = 0; i < 16; ++i) out[16 - i] = kHex[(h >> (4 * i)) & 15];
  return out;
}

std::string ETagInCoding(std::string_view etag, std::string_view coding) {
  std::string_view opaque = Opaque(etag);
  if (opaque.size() < 2 || opaque.front() != '"' || opaque.back() != '"') return std::string();
  std::string out = "W/";
  out += opaque.substr(0, opaque.size() - 1);
  out += '-';
  out += coding;
  out += '"';
  return out;
}

bool NoneMatchNames(std::string_view if_none_match, std::string_view etag) {
  if (etag.empty()) return false;
  const std::string_view want = Opaque(etag);
  std::string_view rest = Trim(if_none_match);
  if (rest == "*") return true;
  // Tags are quoted and may not contain quotes, so a comma inside one cannot split it: walk
  // the list tag by tag.
  while (!rest.empty()) {
    rest = Trim(rest);
    if (rest.starts_with(",")) {
      rest.remove_prefix(1);
      continue;
    }
    std::size_t start = rest.starts_with("W/") ? 2 : 0;
    if (start >= rest.size() || rest[start] != '"') return false;  // not a list of tags
    const std::size_t close = rest.find('"', start + 1);
    if (close == std::string_view::npos) return false;
    if (rest.substr(start, close + 1 - start) == want) return true;
    rest.remove_prefix(close + 1);
  }
  return false;
}

}  // namespace platform::http
