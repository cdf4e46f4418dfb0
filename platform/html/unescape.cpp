/*
 * Decodes character references in one pass from left to right, copying the text between them
 * unchanged. Numeric references go through NumericValue and AppendCodePoint, named ones through a
 * search of kNamed. Decoded output is not scanned again, so "&amp;lt;" becomes "&lt;" and stays
 * so.
 */
#include "platform/html/unescape.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <utility>

#include "platform/validate/utf8.h"

namespace platform::html {

namespace {

// Named references and their UTF-8 text.
constexpr std::array<std::pair<std::string_view, std::string_view>, 32> kNamed = {{
    {"amp", "&"},         {"lt", "<"},         {"gt", ">"},          {"quot", "\""},
    {"apos", "'"},        {"nbsp", "\u00a0"},  {"shy", "\u00ad"},    {"laquo", "\u00ab"},
    {"raquo", "\u00bb"},  {"lsquo", "\u2018"}, {"rsquo", "\u2019"},  {"sbquo", "\u201a"},
    {"ldquo", "\u201c"},  {"rdquo", "\u201d"}, {"bdquo", "\u201e"},  {"ndash", "\u2013"},
    {"mdash", "\u2014"},  {"minus", "\u2212"}, {"hellip", "\u2026"}, {"bull", "\u2022"},
    {"middot", "\u00b7"}, {"times", "\u00d7"}, {"divide", "\u00f7"}, {"copy", "\u00a9"},
    {"reg", "\u00ae"},    {"trade", "\u2122"}, {"deg", "\u00b0"},    {"larr", "\u2190"},
    {"rarr", "\u2192"},   {"harr", "\u2194"},  {"uarr", "\u2191"},   {"darr", "\u2193"},
}};

// A referenced code point; zero, a surrogate or a value past U+10FFFF is U+FFFD.
void AppendCodePoint(std::string& out, std::uint32_t cp) {
  const bool scalar = cp != 0 && !(cp >= 0xD800 && cp <= 0xDFFF) && cp <= 0x10FFFF;
  validate::AppendUTF8(out, scalar ? static_cast<char32_t>(cp) : U'\uFFFD');
}

bool IsAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// A numeric reference's value from its digits ("60", "x3c"); false when they do not parse.
bool NumericValue(std::string_view digits, std::uint32_t& cp) {
  int base = 10;
  if (!digits.empty() && (digits[0] == 'x' || digits[0] == 'X')) {
    base = 16;
    digits.remove_prefix(1);
  }
  // Eight digits fit 32 bits in either base (at most 0xFFFFFFFF), so the parse cannot overflow.
  // Leading zeros count too: "&#000000060;" has nine digits and stays as written.
  if (digits.empty() || digits.size() > 8) return false;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), cp, base);
  // from_chars stops at the first character that is no digit, so "12ab" would pass as 12 without
  // the check on end.
  return ec == std::errc() && end == digits.data() + digits.size();
}

}  // namespace

Unescaped Unescape(std::string_view html) {
  Unescaped out;
  out.text.reserve(html.size());
  std::size_t i = 0;
  while (i < html.size()) {
    const std::size_t amp = html.find('&', i);
    if (amp == std::string_view::npos) {
      out.text.append(html.substr(i));
      break;
    }
    out.text.append(html.substr(i, amp - i));
    // The scan below stops 40 bytes after the "&", which bounds the work for an "&" before a long
    // run of letters.
    std::size_t j = amp + 1;
    const bool numeric = j < html.size() && html[j] == '#';
    if (numeric) ++j;
    while (j < html.size() && IsAlnum(html[j]) && j - amp < 40) ++j;
    const std::string_view body =
        html.substr(amp + 1 + (numeric ? 1 : 0), j - amp - 1 - (numeric ? 1 : 0));
    if (j >= html.size() || html[j] != ';' || body.empty()) {
      out.text.push_back('&');  // no reference: the "&" is text
      // Only the "&" is consumed; the characters after it are copied as plain text by the next
      // round.
      i = amp + 1;
      continue;
    }
    i = j + 1;
    std::uint32_t cp = 0;
    if (numeric) {
      if (NumericValue(body, cp)) {
        AppendCodePoint(out.text, cp);
      } else {
        out.text.append(html.substr(amp, i - amp));
      }
      continue;
    }
    bool known = false;
    for (const auto& [name, text] : kNamed) {
      // Names match with their letter case: "&AMP;" is unknown and clears the complete flag.
      if (name == body) {
        out.text.append(text);
        known = true;
        break;
      }
    }
    if (!known) {
      out.text.append(html.substr(amp, i - amp));
      out.complete = false;
    }
  }
  return out;
}

}  // namespace platform::html
