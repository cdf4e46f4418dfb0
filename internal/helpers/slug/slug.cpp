#include "internal/helpers/slug/slug.h"

#include <string_view>

#include "platform/textsearch/words.h"

namespace blog::helpers::slug {

namespace {

constexpr std::size_t kMaxLength = 120;

// U+00C0 to U+024F: the base letter of each Latin letter that decomposes into one, lower
// case; "." for the others (no decomposition to a single a-z letter: æ, ß, ø, ı, ...).
constexpr std::string_view kLatin =
    "aaaaaa.ceeeeiiii.nooooo..uuuuy..aaaaaa.ceeeeiiii.nooooo..uuuuy.y"
    "aaaaaaccccccccdd..eeeeeeeeeegggggggghh..iiiiiiiii...jjkk.llllll."
    "...nnnnnn...oooooo..rrrrrrsssssssstttt..uuuuuuuuuuuuwwyyyzzzzzz."
    "................................oo.............uu..............."
    ".............aaiioouuuuuuuuuu.aaaa....ggkkoooo..j...gg..nnaa...."
    "aaaaeeeeiiiioooorrrruuuusstt..hh......aaeeooooooooyy............";

// а to я (U+0430 to U+044F). The browser's helper takes the marks off letters before it
// transliterates, so й is и there ("i"), and so it is here.
constexpr std::string_view kCyrillic[32] = {
    "a", "b", "v", "g", "d", "e", "zh", "z",  "i",  "i",   "k", "l", "m", "n", "o",  "p",
    "r", "s", "t", "u", "f", "h", "ts", "ch", "sh", "sch", "",  "y", "",  "e", "yu", "ya"};

// What one lower-case code point becomes; "-" for every other character.
std::string_view Transliterated(char32_t cp) {
  static constexpr std::string_view kAsciiLetters = "abcdefghijklmnopqrstuvwxyz0123456789";
  if (cp >= 'a' && cp <= 'z') return kAsciiLetters.substr(cp - 'a', 1);
  if (cp >= '0' && cp <= '9') return kAsciiLetters.substr(26 + cp - '0', 1);
  if (cp >= 0x430 && cp <= 0x44F) return kCyrillic[cp - 0x430];
  // ё, ї and ў are е, і and у with their marks taken off.
  switch (cp) {
    case 0x451:
      return "e";
    case 0x456:
      return "i";
    case 0x457:
      return "i";
    case 0x454:
      return "ye";
    case 0x491:
      return "g";
    case 0x45E:
      return "u";
    default:
      break;
  }
  if (cp >= 0xC0 && cp < 0xC0 + kLatin.size() && kLatin[cp - 0xC0] != '.') {
    return kAsciiLetters.substr(static_cast<std::size_t>(kLatin[cp - 0xC0] - 'a'), 1);
  }
  return "-";
}

// Lower case for the Cyrillic and ASCII letters; the Latin table above gives small base
// letters for capitals as well.
char32_t Lower(char32_t cp) {
  if (cp >= 'A' && cp <= 'Z') return cp + 32;
  if (cp >= 0x410 && cp <= 0x42F) return cp + 32;  // А-Я
  if (cp >= 0x400 && cp <= 0x40F) return cp + 80;  // Ѐ-Џ: Ё, Є, І, Ї, Ў, ...
  if (cp == 0x490) return 0x491;                   // Ґ
  return cp;
}

}  // namespace

std::string Slug(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    if (text.substr(at, 2) == "++") {
      out += "pp";
      at += 2;
      continue;
    }
    if (text[at] == '#') {
      out += "sharp";
      ++at;
      continue;
    }
    const auto cp = platform::textsearch::DecodeAt(text, at);
    at += cp.length;
    const std::string_view part = Transliterated(Lower(cp.code));
    if (part == "-" && (out.empty() || out.back() == '-')) continue;
    out += part;
  }
  if (out.size() > kMaxLength) out.resize(kMaxLength);
  while (!out.empty() && out.back() == '-') out.pop_back();
  return out;
}

}  // namespace blog::helpers::slug
