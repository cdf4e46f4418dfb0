#include "platform/xml/xml.h"

#include <cstdint>

namespace platform::xml {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The length of the UTF-8 sequence at `s[i]` and its code point, or 0 when it is not a
// valid, shortest-form sequence of a scalar value.
std::size_t Decode(std::string_view s, std::size_t i, char32_t& cp) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char b0 = byte(0);
  std::size_t n = 0;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  } else if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3;
    cp = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4;
    cp = b0 & 0x07;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((byte(k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(k) & 0x3F);
  }
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
  if (cp >= 0xD800 && cp <= 0xDFFF) return 0;  // surrogates are not characters
  return n;
}

bool Allowed(char32_t cp) {
  if (cp < 0x20) return cp == '\t' || cp == '\n' || cp == '\r';
  return cp != 0xFFFE && cp != 0xFFFF;
}

// Calls `put(piece)` for every allowed character of `text` (its bytes as they are) and for
// U+FFFD in place of every bad byte.
template <typename Put>
void ForEachCharacter(std::string_view text, Put put) {
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    const std::size_t n = Decode(text, i, cp);
    if (n == 0) {
      put(kReplacement);
      ++i;
      continue;
    }
    if (Allowed(cp)) put(text.substr(i, n));
    i += n;
  }
}

}  // namespace

void AppendEscaped(std::string& out, std::string_view text) {
  ForEachCharacter(text, [&](std::string_view c) {
    if (c.size() != 1) {
      out += c;
      return;
    }
    switch (c[0]) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  });
}

void AppendCDATA(std::string& out, std::string_view text) {
  const std::string clean = Clean(text);
  out += "<![CDATA[";
  std::string_view rest = clean;
  for (std::size_t end; (end = rest.find("]]>")) != std::string_view::npos;) {
    // "]]" closes this section, ">" opens the next one.
    out += rest.substr(0, end + 2);
    out += "]]><![CDATA[";
    rest.remove_prefix(end + 2);
  }
  out += rest;
  out += "]]>";
}

std::string Clean(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  ForEachCharacter(text, [&](std::string_view c) { out += c; });
  return out;
}

}  // namespace platform::xml
