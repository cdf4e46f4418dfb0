#include "platform/validate/utf8.h"

namespace platform::validate {
namespace {

constexpr Decoded kBad{U'\uFFFD', 1};

bool IsContinuation(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

}  // namespace

Decoded DecodeAt(std::string_view text, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  if (lead < 0x80) return {lead, 1};
  std::size_t size;
  char32_t cp;
  char32_t min;  // the smallest value this length may encode, to refuse overlong forms
  if ((lead & 0xE0) == 0xC0) {
    size = 2, cp = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    size = 3, cp = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    size = 4, cp = lead & 0x07, min = 0x10000;
  } else {
    return kBad;
  }
  if (text.size() - pos < size) return kBad;
  for (std::size_t i = 1; i < size; ++i) {
    const auto b = static_cast<unsigned char>(text[pos + i]);
    if (!IsContinuation(b)) return kBad;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kBad;
  return {cp, size};
}

bool ValidUTF8(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const Decoded d = DecodeAt(text, pos);
    // A real U+FFFD takes three bytes; the malformed-sequence stand-in takes one.
    if (d.size == 1) return false;
    pos += d.size;
  }
  return true;
}

std::size_t CountCodePoints(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); pos += DecodeAt(text, pos).size) ++count;
  return count;
}

void AppendUTF8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

char32_t SimpleUpper(char32_t cp) {
  // Basic Latin and Latin-1.
  if (cp >= U'a' && cp <= U'z') return cp - 0x20;
  if (cp == 0xB5) return 0x39C;  // micro sign -> Greek capital mu
  if (cp >= 0xE0 && cp <= 0xFE && cp != 0xF7) return cp - 0x20;
  if (cp == 0xFF) return 0x178;
  // Latin Extended-A: pairs of capital (even) and small (odd), with two runs shifted by one.
  if ((cp >= 0x101 && cp <= 0x12F) || (cp >= 0x133 && cp <= 0x137) ||
      (cp >= 0x14B && cp <= 0x177)) {
    return (cp % 2 == 1) ? cp - 1 : cp;
  }
  if ((cp >= 0x13A && cp <= 0x148) || (cp >= 0x17A && cp <= 0x17E)) {
    return (cp % 2 == 0) ? cp - 1 : cp;
  }
  // Greek.
  if (cp == 0x3AC) return 0x386;
  if (cp >= 0x3AD && cp <= 0x3AF) return cp - 0x25;
  if (cp == 0x3C2) return 0x3A3;  // final sigma
  if (cp >= 0x3B1 && cp <= 0x3CB) return cp - 0x20;
  if (cp == 0x3CC) return 0x38C;
  if (cp == 0x3CD || cp == 0x3CE) return cp - 0x3F;
  // Cyrillic: а..я, ѐ..џ, then the extended letters in capital/small pairs.
  if (cp >= 0x430 && cp <= 0x44F) return cp - 0x20;
  if (cp >= 0x450 && cp <= 0x45F) return cp - 0x50;
  if ((cp >= 0x460 && cp <= 0x481) || (cp >= 0x48A && cp <= 0x4BF) ||
      (cp >= 0x4D0 && cp <= 0x52F)) {
    return (cp % 2 == 1) ? cp - 1 : cp;
  }
  if (cp >= 0x4C1 && cp <= 0x4CE) return (cp % 2 == 0) ? cp - 1 : cp;
  if (cp == 0x4CF) return 0x4C0;
  return cp;
}

std::string UpperFirst(std::string_view text) {
  if (text.empty()) return std::string();
  const Decoded first = DecodeAt(text, 0);
  if (first.code_point == U'\uFFFD' && first.size == 1 &&
      static_cast<unsigned char>(text[0]) >= 0x80) {
    return std::string(text);
  }
  std::string out;
  out.reserve(text.size() + 1);
  AppendUTF8(out, SimpleUpper(first.code_point));
  out.append(text.substr(first.size));
  return out;
}

}  // namespace platform::validate
