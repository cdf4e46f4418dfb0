#include "platform/tmpl/escape.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

#include "platform/html/escape.h"

namespace platform::tmpl::detail {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void Percent(std::string& out, unsigned char c) {
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

constexpr bool IsUnreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

bool IsHex(char c) {
  return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// Appends the escaped text of `value` through the pre stage into `out`.
void PreStage(std::string& out, Escaper::Pre pre, const Value& value) {
  if (pre == Escaper::Pre::kJSValue) {
    EscapeJSValue(out, value);
    return;
  }
  std::string printed;
  std::string_view text;
  if (value.kind() == Value::Kind::kString || value.kind() == Value::Kind::kHTML) {
    text = value.Text();
  } else {
    value.PrintTo(printed);
    text = printed;
  }
  switch (pre) {
    case Escaper::Pre::kURLStart:
      if (!SafeURLScheme(text)) {
        out += "#ZgotmplZ";
        return;
      }
      NormalizeURL(out, text);
      return;
    case Escaper::Pre::kURLScheme:
      NormalizeURLNoScheme(out, text);
      return;
    case Escaper::Pre::kURLPath:
      NormalizeURL(out, text);
      return;
    case Escaper::Pre::kURLQuery:
      EscapeURLQuery(out, text);
      return;
    case Escaper::Pre::kJSString:
      EscapeJSString(out, text);
      return;
    case Escaper::Pre::kJSTemplate:
      EscapeJSTemplate(out, text);
      return;
    case Escaper::Pre::kJSRegexp:
      // Nothing between the slashes would make "//", a comment: match the empty text.
      if (text.empty()) out += "(?:)";
      EscapeJSRegexp(out, text);
      return;
    case Escaper::Pre::kJSRegexpClass:
      EscapeJSRegexp(out, text);
      return;
    default:
      out += text;
  }
}

void PostStage(std::string& out, Escaper::Post post, std::string_view text) {
  switch (post) {
    case Escaper::Post::kAttrUnquoted:
      EscapeAttrUnquoted(out, text);
      return;
    case Escaper::Post::kRaw:
      out += text;
      return;
    default:
      html::AppendEscaped(out, text);
  }
}

}  // namespace

void EscapeAttrUnquoted(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '"':
        out += "&#34;";
        break;
      case '=':
        out += "&#61;";
        break;
      case '`':
        out += "&#96;";
        break;
      case ' ':
        out += "&#32;";
        break;
      case '\t':
        out += "&#9;";
        break;
      case '\n':
        out += "&#10;";
        break;
      case '\f':
        out += "&#12;";
        break;
      case '\r':
        out += "&#13;";
        break;
      case '\0':
        out += "\xEF\xBF\xBD";
        break;
      default:
        out += c;
    }
  }
}

bool SafeURLScheme(std::string_view url) {
  // Browsers skip leading blanks and control characters and drop tabs and line feeds
  // anywhere, so "  java\tscript:" is still javascript:. Read the scheme the same way.
  std::string scheme;
  std::size_t i = 0;
  while (i < url.size() && static_cast<unsigned char>(url[i]) <= 0x20) ++i;
  for (; i < url.size(); ++i) {
    char c = url[i];
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if (c == '/') return true;  // no scheme: a path
    if (c == ':') {
      return scheme == "http" || scheme == "https" || scheme == "mailto";
    }
    scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return true;
}

// Bytes a URL may hold as they are: unreserved and reserved characters. "%" is handled apart.
constexpr std::array<bool, 256> kURLKeep = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = IsUnreserved(static_cast<unsigned char>(c));
  for (unsigned char c : std::string_view("!#$&*+,/:;=?@[]")) t[c] = true;
  return t;
}();

constexpr std::array<bool, 256> kQueryKeep = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = IsUnreserved(static_cast<unsigned char>(c));
  return t;
}();

void NormalizeURL(std::string& out, std::string_view url) {
  const std::size_t n = url.size();
  std::size_t i = 0;
  while (i < n) {
    std::size_t run = i;
    while (i < n && kURLKeep[static_cast<unsigned char>(url[i])]) ++i;
    out.append(url.data() + run, i - run);
    if (i == n) break;
    auto c = static_cast<unsigned char>(url[i]);
    // A valid escape stays as written; a stray "%" is encoded.
    if (c == '%' && i + 2 < n && IsHex(url[i + 1]) && IsHex(url[i + 2])) {
      out += '%';
    } else {
      Percent(out, c);
    }
    ++i;
  }
}

void NormalizeURLNoScheme(std::string& out, std::string_view url) {
  // The text before the value may be the start of a scheme ("java"): a ":" up to the value's
  // first "/", "?" or "#" would end it, so it is written as "%3A" and the URL stays relative.
  const std::size_t end = std::min(url.find_first_of("/?#"), url.size());
  std::size_t from = 0;
  for (std::size_t colon = url.find(':'); colon < end; colon = url.find(':', from)) {
    NormalizeURL(out, url.substr(from, colon - from));
    out += "%3A";
    from = colon + 1;
  }
  NormalizeURL(out, url.substr(from));
}

void EscapeURLQuery(std::string& out, std::string_view text) {
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    std::size_t run = i;
    while (i < n && kQueryKeep[static_cast<unsigned char>(text[i])]) ++i;
    out.append(text.data() + run, i - run);
    if (i == n) break;
    Percent(out, static_cast<unsigned char>(text[i++]));
  }
}

namespace {

// `c` as a JavaScript escape "\\u00XX".
void Unicode(std::string& out, unsigned char c) {
  out += "\\u00";
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

// Appends U+2028 or U+2029 escaped when `text` holds one at `i` (E2 80 A8 / E2 80 A9: they end
// a line in older JavaScript and may not stand in a regular expression); false otherwise.
bool AppendedLineSeparator(std::string& out, std::string_view text, std::size_t i) {
  if (static_cast<unsigned char>(text[i]) != 0xE2 || i + 2 >= text.size() ||
      static_cast<unsigned char>(text[i + 1]) != 0x80) {
    return false;
  }
  const auto last = static_cast<unsigned char>(text[i + 2]);
  if (last != 0xA8 && last != 0xA9) return false;
  out += last == 0xA8 ? "\\u2028" : "\\u2029";
  return true;
}

}  // namespace

void EscapeJSString(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '\\':
        out += "\\\\";
        continue;
      case '"':
        out += "\\u0022";
        continue;
      case '\'':
        out += "\\u0027";
        continue;
      case '`':
        out += "\\u0060";
        continue;
      case '<':
        out += "\\u003c";
        continue;
      case '>':
        out += "\\u003e";
        continue;
      case '&':
        out += "\\u0026";
        continue;
      case '/':
        out += "\\/";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      default:
        break;
    }
    if (c < 0x20 || c == 0x7f) {
      Unicode(out, c);
      continue;
    }
    if (AppendedLineSeparator(out, text, i)) {
      i += 2;
      continue;
    }
    out += static_cast<char>(c);
  }
}

void EscapeJSTemplate(std::string& out, std::string_view text) {
  std::size_t done = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '$' || c == '{' || c == '}' || c == '\\' || c == '`') {
      EscapeJSString(out, text.substr(done, i - done));
      Unicode(out, static_cast<unsigned char>(c));
      done = i + 1;
    }
  }
  EscapeJSString(out, text.substr(done));
}

void EscapeJSRegexp(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c >= 0x80) {
      if (AppendedLineSeparator(out, text, i)) {
        i += 2;
        continue;
      }
      out += static_cast<char>(c);
    } else {
      Unicode(out, c);
    }
  }
}

void EscapeJSValue(std::string& out, const Value& value) {
  switch (value.kind()) {
    case Value::Kind::kNull:
      out += " null ";
      return;
    case Value::Kind::kBool:
      out += value.Bool() ? " true " : " false ";
      return;
    case Value::Kind::kInt:
      // Blanks keep "x-{{.}}" with -1 from reading as "x--1".
      out += ' ';
      value.PrintTo(out);
      out += ' ';
      return;
    case Value::Kind::kList: {
      out += '[';
      bool first = true;
      for (const auto& v : value.Items()) {
        if (!first) out += ',';
        first = false;
        EscapeJSValue(out, v);
      }
      out += ']';
      return;
    }
    case Value::Kind::kMap:
    case Value::Kind::kRecord: {
      out += '{';
      bool first = true;
      for (const auto& [k, v] : value.Entries()) {
        if (!first) out += ',';
        first = false;
        out += '"';
        EscapeJSString(out, k);
        out += "\":";
        EscapeJSValue(out, v);
      }
      out += '}';
      return;
    }
    default: {
      out += '"';
      if (value.kind() == Value::Kind::kTime) {
        EscapeJSString(out, value.Print());
      } else {
        EscapeJSString(out, value.Text());
      }
      out += '"';
    }
  }
}

namespace {

// True when `c` is one of the characters that the kLead bits `lead` name.
bool ContinuesMarkup(char c, std::uint8_t lead) {
  const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  const bool name_end =
      c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == '/' || c == '>';
  return ((lead & Escaper::kLeadSlash) && c == '/') || ((lead & Escaper::kLeadBang) && c == '!') ||
         ((lead & Escaper::kLeadLetter) && letter) ||
         ((lead & Escaper::kLeadNameEnd) && name_end) || ((lead & Escaper::kLeadDash) && c == '-');
}

// A value after a cut end tag or "<!--" in an element body: escaped as without the cut, then
// its first character written as a reference when it could continue them. Trusted HTML in
// HTML text stays as it is: it may hold any markup anyway.
void ApplyLead(std::string& out, Escaper escaper, const Value& value) {
  const std::uint8_t lead = escaper.lead;
  escaper.lead = 0;
  std::string escaped;
  ApplyFull(escaped, escaper, value);
  const bool trusted = value.kind() == Value::Kind::kHTML && escaper.pre == Escaper::Pre::kNone &&
                       escaper.post == Escaper::Post::kText;
  if (escaped.empty() || trusted || !ContinuesMarkup(escaped[0], lead)) {
    out += escaped;
    return;
  }
  const auto c = static_cast<unsigned char>(escaped[0]);
  if (escaper.post == Escaper::Post::kRaw) {
    out += "\\u00";
    out += kHex[c >> 4];
    out += kHex[c & 15];
  } else {
    out += "&#";
    out += std::to_string(c);
    out += ';';
  }
  out.append(escaped, 1);
}

}  // namespace

std::string_view PrintInt(std::int64_t i, char* buf) {
  const auto r = std::to_chars(buf, buf + 24, i);
  return {buf, static_cast<std::size_t>(r.ptr - buf)};
}

void ApplyFull(std::string& out, const Escaper& escaper, const Value& value) {
  if (escaper.lead != 0) {
    ApplyLead(out, escaper, value);
    return;
  }
  // Texts known at construction to need no escaping go out as they are: in HTML text and
  // quoted attributes, and in a URL's path (at its start once the scheme is checked).
  if (escaper.post == Escaper::Post::kAttrUnquotedFirst) {
    // "value={{.x}} checked" with x empty would read as value="checked".
    Escaper rest = escaper;
    rest.post = Escaper::Post::kAttrUnquoted;
    const std::size_t before = out.size();
    ApplyFull(out, rest, value);
    if (out.size() == before) out += "ZgotmplZ";
    return;
  }
  if (value.PlainForHTML() && escaper.post != Escaper::Post::kAttrUnquoted &&
      (escaper.pre == Escaper::Pre::kNone ||
       (value.PlainForURL() &&
        (escaper.pre == Escaper::Pre::kURLPath ||
         (escaper.pre == Escaper::Pre::kURLStart && SafeURLScheme(value.Text())))))) {
    out += value.Text();
    return;
  }
  if (escaper.pre == Escaper::Pre::kNone) {
    if (value.kind() == Value::Kind::kHTML && escaper.post == Escaper::Post::kText) {
      out += value.Text();
      return;
    }
    if (value.kind() == Value::Kind::kString || value.kind() == Value::Kind::kHTML) {
      if (escaper.post == Escaper::Post::kText || escaper.post == Escaper::Post::kHTML) {
        out.append(value.EscapedHTML());  // escaped once per text, kept with it
        return;
      }
      PostStage(out, escaper.post, value.Text());
      return;
    }
    if (value.kind() == Value::Kind::kInt || value.kind() == Value::Kind::kNull) {
      value.PrintTo(out);  // digits and "-" need no escaping anywhere
      return;
    }
    std::string printed;
    value.PrintTo(printed);
    PostStage(out, escaper.post, printed);
    return;
  }
  if (escaper.post == Escaper::Post::kRaw) {
    PreStage(out, escaper.pre, value);
    return;
  }
  // Apply never runs inside itself, so one scratch buffer per thread serves every call.
  thread_local std::string tmp;
  tmp.clear();
  PreStage(tmp, escaper.pre, value);
  PostStage(out, escaper.post, tmp);
}

}  // namespace platform::tmpl::detail
