#include "platform/html/text.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace platform::html {

namespace {

struct Named {
  std::string_view name;
  char32_t code;
};

// The named references that texts are written with: the markup ones, the blanks, typography,
// arrows, a few signs. Any other name stays as it is written.
constexpr Named kNamed[] = {
    {"amp", '&'},       {"lt", '<'},        {"gt", '>'},       {"quot", '"'},
    {"apos", '\''},     {"nbsp", 0xA0},     {"ensp", 0x2002},  {"emsp", 0x2003},
    {"thinsp", 0x2009}, {"zwnj", 0x200C},   {"zwj", 0x200D},   {"shy", 0xAD},
    {"ndash", 0x2013},  {"mdash", 0x2014},  {"minus", 0x2212}, {"hellip", 0x2026},
    {"laquo", 0xAB},    {"raquo", 0xBB},    {"lsquo", 0x2018}, {"rsquo", 0x2019},
    {"sbquo", 0x201A},  {"ldquo", 0x201C},  {"rdquo", 0x201D}, {"bdquo", 0x201E},
    {"lsaquo", 0x2039}, {"rsaquo", 0x203A}, {"prime", 0x2032}, {"Prime", 0x2033},
    {"bull", 0x2022},   {"middot", 0xB7},   {"sect", 0xA7},    {"para", 0xB6},
    {"copy", 0xA9},     {"reg", 0xAE},      {"trade", 0x2122}, {"deg", 0xB0},
    {"plusmn", 0xB1},   {"times", 0xD7},    {"divide", 0xF7},  {"frac12", 0xBD},
    {"frac14", 0xBC},   {"frac34", 0xBE},   {"sup2", 0xB2},    {"sup3", 0xB3},
    {"micro", 0xB5},    {"le", 0x2264},     {"ge", 0x2265},    {"ne", 0x2260},
    {"asymp", 0x2248},  {"infin", 0x221E},  {"larr", 0x2190},  {"rarr", 0x2192},
    {"uarr", 0x2191},   {"darr", 0x2193},   {"harr", 0x2194},  {"rArr", 0x21D2},
    {"lArr", 0x21D0},   {"hArr", 0x21D4},   {"euro", 0x20AC},  {"pound", 0xA3},
    {"cent", 0xA2},     {"yen", 0xA5},      {"curren", 0xA4},  {"numero", 0x2116},
    {"iexcl", 0xA1},    {"iquest", 0xBF},   {"not", 0xAC},     {"check", 0x2713},
};

// Elements whose start or end ends a line of text.
constexpr std::string_view kBlocks[] = {
    "address", "article", "aside",  "blockquote", "br",       "caption",    "dd",     "details",
    "dialog",  "div",     "dl",     "dt",         "fieldset", "figcaption", "figure", "footer",
    "form",    "h1",      "h2",     "h3",         "h4",       "h5",         "h6",     "header",
    "hgroup",  "hr",      "li",     "main",       "nav",      "ol",         "p",      "pre",
    "section", "summary", "table",  "tbody",      "td",       "tfoot",      "th",     "thead",
    "tr",      "ul",      "legend", "option",     "body",     "html",
};

// Elements whose content is never shown as text.
constexpr std::string_view kHidden[] = {"script", "style", "template"};

bool IsAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
// Blanks, and the control characters, which show nothing and are taken as blanks.
bool IsBlank(char c) {
  return (c >= 0 && c <= ' ') || c == 0x7F;
}
char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

template <std::size_t N>
bool OneOf(std::string_view name, const std::string_view (&names)[N]) {
  return std::binary_search(std::begin(names), std::end(names), name);
}

// The text being made: blanks and line ends folded as they come.
class Output {
 public:
  void Text(std::string_view s) {
    std::size_t at = 0;
    while (at < s.size()) {
      std::size_t end = at;
      while (end < s.size() && !IsBlank(s[end])) ++end;
      if (end > at) Word(s.substr(at, end - at));
      if (end < s.size()) blank_ = true;
      at = end + 1;
    }
  }
  void Code(char32_t c) {
    char bytes[4];
    std::size_t n = 0;
    if (c < 0x80) {
      bytes[n++] = static_cast<char>(c);
    } else if (c < 0x800) {
      bytes[n++] = static_cast<char>(0xC0 | (c >> 6));
      bytes[n++] = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      bytes[n++] = static_cast<char>(0xE0 | (c >> 12));
      bytes[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      bytes[n++] = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      bytes[n++] = static_cast<char>(0xF0 | (c >> 18));
      bytes[n++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      bytes[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      bytes[n++] = static_cast<char>(0x80 | (c & 0x3F));
    }
    Text(std::string_view(bytes, n));
  }
  // A blank that separates words (an image between them) without ending the line.
  void Blank() { blank_ = true; }
  void LineEnd() {
    blank_ = false;
    if (!out_.empty()) line_ = true;
  }
  std::string Take() { return std::move(out_); }

 private:
  // Text without blanks, after what is due before it.
  void Word(std::string_view word) {
    if (line_) {
      out_ += '\n';
    } else if (blank_ && !out_.empty()) {
      out_ += ' ';
    }
    line_ = blank_ = false;
    out_.append(word);
  }
  std::string out_;
  bool blank_ = false;  // a blank is due before the next character
  bool line_ = false;   // a line end is due before the next character
};

// The character of a numeric reference, as browsers take it: nothing that names no character
// (zero, surrogates, past U+10FFFF) nor control characters, which would be invisible.
char32_t Numeric(std::uint32_t n) {
  if (n == 0 || n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF) || (n >= 0x80 && n <= 0x9F)) {
    return 0xFFFD;
  }
  if (n < 0x20 || n == 0x7F) return ' ';
  return n;
}

// Decodes the reference at html[at] == '&' into `out`; returns the position after it. A "&"
// that starts no known reference is written as it is.
std::size_t Reference(std::string_view html, std::size_t at, Output& out) {
  std::size_t i = at + 1;
  if (i < html.size() && html[i] == '#') {
    ++i;
    const bool hex = i < html.size() && (html[i] == 'x' || html[i] == 'X');
    if (hex) ++i;
    const std::size_t digits = i;
    std::uint32_t n = 0;
    for (; i < html.size(); ++i) {
      const char c = html[i];
      int d = -1;
      if (IsDigit(c)) {
        d = c - '0';
      } else if (hex && Lower(c) >= 'a' && Lower(c) <= 'f') {
        d = Lower(c) - 'a' + 10;
      }
      if (d < 0) break;
      // Past U+10FFFF it names nothing; keep reading the digits, no further.
      if (n <= 0x10FFFF) n = n * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
    }
    if (i == digits) {
      out.Text("&");
      return at + 1;
    }
    if (i < html.size() && html[i] == ';') ++i;
    out.Code(Numeric(n));
    return i;
  }
  const std::size_t name = i;
  while (i < html.size() && i - name < 10 && (IsAlpha(html[i]) || IsDigit(html[i]))) ++i;
  if (i < html.size() && html[i] == ';') {
    const std::string_view word = html.substr(name, i - name);
    for (const auto& n : kNamed) {
      if (n.name == word) {
        if (n.code != 0xAD) out.Code(n.code);  // a soft hyphen shows nothing
        return i + 1;
      }
    }
  }
  out.Text("&");
  return at + 1;
}

// The position after the tag that starts at html[at] == '<' (its '>' found outside quoted
// attribute values); html.size() when it does not end.
std::size_t TagEnd(std::string_view html, std::size_t at) {
  char quote = 0;
  for (std::size_t i = at + 1; i < html.size(); ++i) {
    const char c = html[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i + 1;
    }
  }
  return html.size();
}

// The position after the end tag of hidden element `name` at or after `from` (letter case
// ignored), or html.size().
std::size_t HiddenEnd(std::string_view html, std::size_t from, std::string_view name) {
  for (std::size_t i = html.find("</", from); i != std::string_view::npos;
       i = html.find("</", i + 2)) {
    std::size_t j = i + 2, k = 0;
    while (k < name.size() && j < html.size() && Lower(html[j]) == name[k]) ++j, ++k;
    if (k == name.size() &&
        (j == html.size() || IsBlank(html[j]) || html[j] == '>' || html[j] == '/')) {
      return TagEnd(html, i);
    }
  }
  return html.size();
}

}  // namespace

std::string VisibleText(std::string_view html) {
  Output out;
  std::size_t i = 0;
  while (i < html.size()) {
    const std::size_t next = html.find_first_of("<&", i);
    out.Text(html.substr(i, next == std::string_view::npos ? std::string_view::npos : next - i));
    if (next == std::string_view::npos) break;
    i = next;
    if (html[i] == '&') {
      i = Reference(html, i, out);
      continue;
    }
    if (html.substr(i, 4) == "<!--") {
      const std::size_t end = html.find("-->", i + 4);
      i = end == std::string_view::npos ? html.size() : end + 3;
      continue;
    }
    const bool closing = i + 1 < html.size() && html[i + 1] == '/';
    const std::size_t nameAt = i + (closing ? 2 : 1);
    if (nameAt < html.size() && (html[nameAt] == '!' || html[nameAt] == '?')) {
      i = TagEnd(html, i);  // a doctype, a processing instruction: nothing to read
      continue;
    }
    if (nameAt >= html.size() || !IsAlpha(html[nameAt])) {
      out.Text("<");  // "a < b": no tag
      ++i;
      continue;
    }
    std::string name;
    for (std::size_t j = nameAt; j < html.size() && (IsAlpha(html[j]) || IsDigit(html[j])); ++j) {
      name += Lower(html[j]);
    }
    i = TagEnd(html, i);
    if (!closing && OneOf(name, kHidden)) {
      i = HiddenEnd(html, i, name);
    } else if (OneOf(name, kBlocks)) {
      out.LineEnd();
    } else if (name == "img") {
      out.Blank();
    }
  }
  return out.Take();
}

}  // namespace platform::html
