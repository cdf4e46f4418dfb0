#include "platform/tmpl/charref.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace platform::tmpl::detail {

namespace {

struct Named {
  std::string_view name;  // without the ";"
  std::array<char32_t, 2> text;
};

// The named references (with their ";") that decode to ASCII, so to a character that can
// change how a URL or a script reads, and those that decode to a blank a script skips. Sorted
// by name for a binary search.
constexpr Named kNamed[] = {
    {"AMP", {'&'}},
    {"DiacriticalGrave", {'`'}},
    {"GT", {'>'}},
    {"Hat", {'^'}},
    {"LT", {'<'}},
    {"MediumSpace", {0x205F}},
    {"NewLine", {'\n'}},
    {"NonBreakingSpace", {0xA0}},
    {"QUOT", {'"'}},
    {"Tab", {'\t'}},
    {"ThickSpace", {0x205F, 0x200A}},
    {"ThinSpace", {0x2009}},
    {"UnderBar", {'_'}},
    {"VerticalLine", {'|'}},
    {"VeryThinSpace", {0x200A}},
    {"amp", {'&'}},
    {"apos", {'\''}},
    {"ast", {'*'}},
    {"bne", {'=', 0x20E5}},
    {"bsol", {'\\'}},
    {"colon", {':'}},
    {"comma", {','}},
    {"commat", {'@'}},
    {"dollar", {'$'}},
    {"emsp", {0x2003}},
    {"emsp13", {0x2004}},
    {"emsp14", {0x2005}},
    {"ensp", {0x2002}},
    {"equals", {'='}},
    {"excl", {'!'}},
    {"fjlig", {'f', 'j'}},
    {"grave", {'`'}},
    {"gt", {'>'}},
    {"hairsp", {0x200A}},
    {"lbrace", {'{'}},
    {"lbrack", {'['}},
    {"lcub", {'{'}},
    {"lowbar", {'_'}},
    {"lpar", {'('}},
    {"lsqb", {'['}},
    {"lt", {'<'}},
    {"midast", {'*'}},
    {"nbsp", {0xA0}},
    {"num", {'#'}},
    {"numsp", {0x2007}},
    {"nvgt", {'>', 0x20D2}},
    {"nvlt", {'<', 0x20D2}},
    {"percnt", {'%'}},
    {"period", {'.'}},
    {"plus", {'+'}},
    {"puncsp", {0x2008}},
    {"quest", {'?'}},
    {"quot", {'"'}},
    {"rbrace", {'}'}},
    {"rbrack", {']'}},
    {"rcub", {'}'}},
    {"rpar", {')'}},
    {"rsqb", {']'}},
    {"semi", {';'}},
    {"sol", {'/'}},
    {"thinsp", {0x2009}},
    {"verbar", {'|'}},
    {"vert", {'|'}},
};

// The names a browser also decodes without the final ";": the Latin-1 characters U+00A0 to
// U+00FF in this order, then ten more.
constexpr std::string_view kLatin1[] = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",
    "copy",   "ordf",   "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn",
    "sup2",   "sup3",   "acute",  "micro",  "para",   "middot", "cedil",  "sup1",   "ordm",
    "raquo",  "frac14", "frac12", "frac34", "iquest", "Agrave", "Aacute", "Acirc",  "Atilde",
    "Auml",   "Aring",  "AElig",  "Ccedil", "Egrave", "Eacute", "Ecirc",  "Euml",   "Igrave",
    "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde",
    "Ouml",   "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",
    "szlig",  "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil",
    "egrave", "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",   "eth",
    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide", "oslash", "ugrave",
    "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml",
};
constexpr Named kLegacyOther[] = {
    {"AMP", {'&'}},  {"COPY", {0xA9}}, {"GT", {'>'}}, {"LT", {'<'}}, {"QUOT", {'"'}},
    {"REG", {0xAE}}, {"amp", {'&'}},   {"gt", {'>'}}, {"lt", {'<'}}, {"quot", {'"'}},
};

bool IsAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsHexDigit(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

void Put(std::u32string& out, const std::array<char32_t, 2>& text) {
  out += text[0];
  if (text[1] != 0) out += text[1];
}

// The text of a reference with ";" when this engine knows it.
const Named* FindNamed(std::string_view name) {
  auto it = std::lower_bound(std::begin(kNamed), std::end(kNamed), name,
                             [](const Named& n, std::string_view k) { return n.name < k; });
  return it != std::end(kNamed) && it->name == name ? it : nullptr;
}

// The longest name at the start of `run` that a browser decodes without ";": its length, 0
// when there is none; `text` gets its character.
std::size_t LongestLegacy(std::string_view run, std::array<char32_t, 2>& text) {
  std::size_t best = 0;
  for (std::size_t i = 0; i < std::size(kLatin1); ++i) {
    if (kLatin1[i].size() > best && run.starts_with(kLatin1[i])) {
      best = kLatin1[i].size();
      text = {static_cast<char32_t>(0xA0 + i), 0};
    }
  }
  for (const Named& n : kLegacyOther) {
    if (n.name.size() > best && run.starts_with(n.name)) {
      best = n.name.size();
      text = n.text;
    }
  }
  return best;
}

// The character a numeric reference stands for: zero, surrogates and numbers past Unicode
// read as U+FFFD. (Browsers read U+0080 to U+009F as Windows-1252 characters; none of those is
// ASCII or a blank, so the scanners see them alike either way.)
char32_t NumericChar(std::uint32_t v) {
  if (v == 0 || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0xFFFD;
  return v;
}

// Decodes the reference at s[i] == '&' into `out`; returns where the text after it starts.
// Sets `cut` when the reference runs to the end of `s`.
std::size_t DecodeOne(std::string_view s, std::size_t i, std::u32string& out, bool& cut) {
  const std::size_t n = s.size();
  std::size_t j = i + 1;
  if (j < n && s[j] == '#') {
    ++j;
    const bool hex = j < n && (s[j] == 'x' || s[j] == 'X');
    if (hex) ++j;
    const std::size_t digits = j;
    std::uint32_t v = 0;
    while (j < n && (hex ? IsHexDigit(s[j]) : IsDigit(s[j]))) {
      const char d = s[j++];
      const std::uint32_t dv = IsDigit(d) ? d - '0' : (d | 0x20) - 'a' + 10;
      v = std::min<std::uint32_t>(v * (hex ? 16 : 10) + dv, 0x110000);
    }
    if (j == n) cut = true;
    if (j == digits) {
      out += U'&';  // "&#" with no digits is text
      return i + 1;
    }
    out += NumericChar(v);
    return j < n && s[j] == ';' ? j + 1 : j;
  }
  while (j < n && IsAlnum(s[j])) ++j;
  if (j == n) cut = true;
  const std::string_view run = s.substr(i + 1, j - i - 1);
  if (j < n && s[j] == ';' && !run.empty()) {
    const Named* known = FindNamed(run);
    if (known) {
      Put(out, known->text);
    } else {
      std::array<char32_t, 2> text{};
      const std::size_t legacy = LongestLegacy(run, text);
      if (legacy == run.size()) {
        Put(out, text);
      } else {
        out += kUnknownChar;  // some other character, or the text as written: not known here
      }
    }
    return j + 1;
  }
  std::array<char32_t, 2> text{};
  const std::size_t legacy = LongestLegacy(run, text);
  const std::size_t after = i + 1 + legacy;
  // In an attribute value a name without ";" that a letter, digit or "=" follows stays text.
  if (legacy == 0 || (after < n && (IsAlnum(s[after]) || s[after] == '='))) {
    out += U'&';
    return i + 1;
  }
  Put(out, text);
  return after;
}

}  // namespace

void DecodeUTF8(std::string_view s, std::u32string& out) {
  const std::size_t n = s.size();
  for (std::size_t i = 0; i < n;) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out += static_cast<char32_t>(b);
      ++i;
      continue;
    }
    const std::size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
    char32_t cp = len == 4 ? b & 0x07 : len == 3 ? b & 0x0F : b & 0x1F;
    std::size_t k = 1;
    for (; len != 0 && k < len && i + k < n; ++k) {
      const auto t = static_cast<unsigned char>(s[i + k]);
      if ((t & 0xC0) != 0x80) break;
      cp = (cp << 6) | (t & 0x3F);
    }
    const bool valid = len != 0 && k == len && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF) &&
                       !(len == 3 && cp < 0x800) && !(len == 4 && cp < 0x10000);
    out += valid ? cp : U'\uFFFD';
    i += valid ? len : 1;
  }
}

bool DecodeAttrValue(std::string_view s, std::u32string& out) {
  bool cut = false;
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t amp = s.find('&', i);
    DecodeUTF8(s.substr(i, amp == std::string_view::npos ? std::string_view::npos : amp - i), out);
    if (amp == std::string_view::npos) break;
    cut = false;
    i = DecodeOne(s, amp, out, cut);
  }
  return cut;
}

}  // namespace platform::tmpl::detail
