#include "platform/http/etag.h"

#include <cstdint>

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

std::string ETagOf(std::string_view bytes) {
  // FNV-1a over the bytes, then a final mix so that near inputs spread over all 64 bits.
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  h ^= bytes.size();
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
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
