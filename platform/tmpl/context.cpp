#include "platform/tmpl/context.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "platform/tmpl/charref.h"
#include "platform/tmpl/scan.h"
#include "platform/tmpl/steps.h"

namespace platform::tmpl::detail {

namespace {

using platform::error::Fail;
using platform::error::Result;
using S = Context::State;

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}
bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
// A tag's name runs, as browsers read it, from its first letter to a blank, "/" or ">".
bool IsTagNameChar(char c) {
  return !IsSpace(c) && c != '/' && c != '>';
}
bool IsAttrNameChar(char c) {
  return !IsSpace(c) && c != '=' && c != '>' && c != '/';
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

Context::Element ElementOf(std::string_view name) {
  std::string n = Lower(name);
  if (n == "script") return Context::Element::kScript;
  if (n == "style") return Context::Element::kStyle;
  if (n == "title") return Context::Element::kTitle;
  if (n == "textarea") return Context::Element::kTextarea;
  if (n == "meta") return Context::Element::kMeta;
  return Context::Element::kNone;
}

// The kind of an attribute named `name` in the tag that `c` is reading.
Context::AttrType AttrTypeOf(std::string_view name, const Context& c) {
  std::string n = Lower(name);
  if (c.element == Context::Element::kMeta) {
    if (n == "http-equiv") return Context::AttrType::kHTTPEquiv;
    if (n == "content") {
      return c.refresh ? Context::AttrType::kRefresh : Context::AttrType::kMetaContent;
    }
  }
  if (c.element == Context::Element::kScript && n == "type") return Context::AttrType::kScriptType;
  if (n.starts_with("on")) return Context::AttrType::kJS;
  if (n == "style") return Context::AttrType::kCSS;
  if (n == "srcset") return Context::AttrType::kSrcset;
  static const std::array<std::string_view, 6> kURLAttrs = {"href",       "src",    "action",
                                                            "formaction", "poster", "cite"};
  if (std::find(kURLAttrs.begin(), kURLAttrs.end(), n) != kURLAttrs.end() ||
      n.find("src") != std::string::npos || n.find("uri") != std::string::npos ||
      n.find("url") != std::string::npos) {
    return Context::AttrType::kURL;
  }
  return Context::AttrType::kNormal;
}

// A <meta>'s http-equiv value, `whole` when it ends in this literal: a refresh makes the
// content attribute a URL, so it must be known, and come before a content with an action.
Result<Context> HTTPEquiv(Context c, std::u32string_view value, bool whole) {
  if (!whole) {
    return Fail(std::string(
        "a <meta>'s http-equiv must be written whole in the template: it decides how content "
        "is read"));
  }
  while (!value.empty() && value.front() <= ' ') value.remove_prefix(1);
  while (!value.empty() && value.back() <= ' ') value.remove_suffix(1);
  std::u32string lower(value);
  for (char32_t& ch : lower) ch = ch >= 'A' && ch <= 'Z' ? ch + ('a' - 'A') : ch;
  if (lower != U"refresh") return c;
  if (c.meta_content_action) {
    return Fail(std::string(
        "http-equiv=\"refresh\" after a content attribute with an action: write http-equiv "
        "first, so content is read as a refresh URL"));
  }
  c.refresh = true;
  return c;
}

// True when a <script>'s type (decoded) names text that no script engine runs: a template
// for the page's scripts ("text/template", "text/x-handlebars"). Every other type, a
// JavaScript or JSON one, or one that some library runs as code ("text/babel"), keeps the
// JavaScript escaping, which is safe wherever the text ends up.
bool HoldsText(std::u32string_view type) {
  std::string t;
  for (char32_t ch : type) {
    if (ch == ';') break;  // parameters
    if (ch > ' ') t += ch < 0x80 ? static_cast<char>(std::tolower(static_cast<int>(ch))) : '?';
  }
  const std::size_t slash = t.find('/');
  if (slash == std::string::npos) return false;
  const std::string_view sub = std::string_view(t).substr(slash + 1);
  for (std::string_view word : {"template", "tmpl", "handlebars", "mustache", "html", "plain"}) {
    if (sub.find(word) != std::string_view::npos) return true;
  }
  return false;
}

// A <script>'s type, `whole` when it ends in this literal. Only the first type counts, as in
// browsers; one that holds an action or a control structure is unknown, so script.
Context ScriptType(Context c, std::u32string_view value, bool whole) {
  if (c.script_type_seen) return c;
  c.script_type_seen = true;
  c.script_text = whole && HoldsText(value);
  return c;
}

// The value of an attribute, read as a URL, a script or a refresh where it is one: as a
// browser reads it, with its character references decoded. `whole` when the value ends in
// this literal. On failure `lines` is the number of line breaks before the fault.
Result<Context> AdvanceAttrValue(Context c, std::string_view s, bool whole, std::size_t& lines) {
  using A = Context::AttrType;
  if (c.attr != A::kURL && c.attr != A::kJS && c.attr != A::kRefresh && c.attr != A::kHTTPEquiv &&
      c.attr != A::kScriptType) {
    return c;
  }
  std::u32string text;
  c.ref_cut = DecodeAttrValue(s, text);
  switch (c.attr) {
    case A::kURL:
      return ScanURL(c, text);
    case A::kRefresh:
      return ScanRefresh(c, text);
    case A::kHTTPEquiv:
      return HTTPEquiv(c, text, whole);
    case A::kScriptType:
      return ScriptType(c, text, whole);
    default:
      break;
  }
  std::size_t at = 0;
  auto next = ScanJS(c, text, at);
  if (!next) lines = LinesBefore(text, at);
  return next;
}

// The context after a start tag's ">": the element's body, which only a few elements read in
// a way of their own.
Context EnterElement(const Context& tag) {
  Context c;
  switch (tag.element) {
    case Context::Element::kScript:
      c.state = tag.script_text ? S::kScriptText : S::kScript;
      break;
    case Context::Element::kStyle:
      c.state = S::kStyle;
      break;
    case Context::Element::kTitle:
    case Context::Element::kTextarea:
      c.state = S::kRCDATA;
      break;
    default:
      return c;
  }
  c.element = tag.element;
  return c;
}

// Back in the tag after an attribute: what the tag knows stays, the attribute's state goes.
Context Reset(const Context& c, S state) {
  Context out;
  out.state = state;
  out.element = c.element;
  out.refresh = c.refresh;
  out.meta_content_action = c.meta_content_action;
  out.script_type_seen = c.script_type_seen;
  out.script_text = c.script_text;
  return out;
}

}  // namespace

// At the start of an attribute's value, delimited by `delim`.
Context StartValue(Context c, Context::Delim delim) {
  c.state = S::kAttr;
  c.delim = delim;
  c.url = Context::URLPart::kNone;
  c.js = Context::JS::kExpr;
  c.slash = Context::Slash::kRegexp;
  c.refresh_part = Context::Refresh::kDelay;
  c.unquoted_eq = false;
  return c;
}

std::string Context::Describe() const {
  switch (state) {
    case S::kText:
      return "HTML text";
    case S::kTagName:
      return "a tag name";
    case S::kTag:
      return "a tag";
    case S::kAttrName:
      return "an attribute name";
    case S::kAfterName:
      return "a tag after an attribute name";
    case S::kBeforeValue:
      return "a tag before an attribute value";
    case S::kAttr:
      switch (attr) {
        case AttrType::kURL:
          return "a URL attribute value";
        case AttrType::kJS:
          return "an event handler attribute value";
        case AttrType::kCSS:
          return "a style attribute value";
        case AttrType::kSrcset:
          return "a srcset attribute value";
        case AttrType::kHTTPEquiv:
          return "a <meta> http-equiv value";
        case AttrType::kRefresh:
          return "a <meta> refresh's content";
        default:
          return "an attribute value";
      }
    case S::kRCDATA:
      return "RCDATA text";
    case S::kScript:
      return "a script element";
    case S::kScriptText:
      return "a script element of a text type";
    case S::kStyle:
      return "a style element";
    case S::kComment:
      return "an HTML comment";
    case S::kMarkup:
      return "a markup declaration";
  }
  return "unknown context";
}

namespace {

// HTML text: up to the next "<", then a tag, an end tag, a comment or a plain "<".
Step StepText(Context& c, Literal& lit, std::size_t i) {
  const std::string_view s = lit.text;
  std::string& out = lit.out;
  const std::size_t n = s.size();
  std::size_t p = s.find('<', i);
  if (p == std::string_view::npos) {
    out.append(s.substr(i));
    return n;
  }
  out.append(s.substr(i, p - i));
  if (s.substr(p, 4) == "<!--") {
    c.state = S::kComment;
    return p + 4;
  }
  std::size_t j = p + 1;
  bool end_tag = j < n && s[j] == '/';
  if (end_tag) ++j;
  if (j >= n) {
    // "<" (or "</") right before an action: the action would write a tag name.
    out.append(s.substr(p));
    c = Context{};
    c.state = S::kTagName;
    return n;
  }
  if (s[j] == '!' || s[j] == '?' || (end_tag && !IsLetter(s[j]) && s[j] != '>')) {
    out.append(s.substr(p, j - p));
    c = Context{};
    c.state = S::kMarkup;
    return j;
  }
  if (!IsLetter(s[j])) {
    // A "<" that starts no tag is text (the browser shows it as is).
    out += s.substr(p, j - p);
    return j;
  }
  std::size_t b = j;
  while (j < n && IsTagNameChar(s[j])) ++j;
  out.append(s.substr(p, j - p));
  c = Context{};
  c.element = end_tag ? Context::Element::kNone : ElementOf(s.substr(b, j - b));
  c.state = j >= n ? S::kTagName : S::kTag;
  return j;
}

// The rest of a tag name that an earlier literal began.
Step StepTagName(Context& c, Literal& lit, std::size_t i) {
  const std::string_view s = lit.text;
  std::string& out = lit.out;
  // Only reached when a tag name was split across literals.
  while (i < s.size() && IsTagNameChar(s[i])) out += s[i++];
  c.state = S::kTag;
  return i;
}

// An attribute name s[b, e), refused where browsers disagree on it.
Step AttrName(Context& c, Literal& lit, std::size_t b, std::size_t e) {
  const std::string_view name = lit.text.substr(b, e - b);
  if (const std::size_t lt = name.find('<'); lt != std::string_view::npos) {
    lit.failed_at = b + lt;
    return Fail(std::string("'<' in an attribute name"));
  }
  lit.out.append(name);
  c.state = e >= lit.text.size() ? S::kAttrName : S::kAfterName;
  return e;
}

// Inside a tag: blanks, the tag's end, or the start of an attribute name.
Step StepTag(Context& c, Literal& lit, std::size_t i) {
  const std::string_view s = lit.text;
  std::string& out = lit.out;
  const std::size_t n = s.size();
  while (i < n && IsSpace(s[i])) out += s[i++];
  if (i >= n) return n;
  if (s[i] == '>') {
    out += s[i++];
    c = EnterElement(c);
    return i;
  }
  if (s[i] == '/') {
    out += s[i++];
    return i;
  }
  if (s[i] == '=') {
    lit.failed_at = i;
    return Fail(std::string("'=' where an attribute name is expected"));
  }
  std::size_t e = i;
  while (e < n && IsAttrNameChar(s[e])) ++e;
  c.attr = AttrTypeOf(s.substr(i, e - i), c);
  return AttrName(c, lit, i, e);
}

// The rest of an attribute name that an earlier literal began.
Step StepAttrName(Context& c, Literal& lit, std::size_t i) {
  // A name continued after an action is refused before we get here; finish it.
  std::size_t e = i;
  while (e < lit.text.size() && IsAttrNameChar(lit.text[e])) ++e;
  auto next = AttrName(c, lit, i, e);
  c.state = S::kAfterName;
  return next;
}

// After an attribute name: "=" brings its value, anything else the next attribute.
Step StepAfterName(Context& c, Literal& lit, std::size_t i) {
  const std::string_view s = lit.text;
  std::string& out = lit.out;
  const std::size_t n = s.size();
  while (i < n && IsSpace(s[i])) out += s[i++];
  if (i >= n) return n;
  if (s[i] == '=') {
    out += s[i++];
    c.state = S::kBeforeValue;
  } else {
    c.state = S::kTag;
    c.attr = Context::AttrType::kNone;
  }
  return i;
}

// After "=": blanks, then a quoted or unquoted value (or a ">" that ends the tag).
Step StepBeforeValue(Context& c, Literal& lit, std::size_t i) {
  const std::string_view s = lit.text;
  std::string& out = lit.out;
  const std::size_t n = s.size();
  while (i < n && IsSpace(s[i])) out += s[i++];
  if (i >= n) return n;
  if (s[i] == '"' || s[i] == '\'') {
    c = StartValue(c, s[i] == '"' ? Context::Delim::kDouble : Context::Delim::kSingle);
    out += s[i++];
  } else if (s[i] == '>') {
    c.state = S::kTag;
    c.attr = Context::AttrType::kNone;
  } else {
    c = StartValue(c, Context::Delim::kUnquoted);
  }
  return i;
}

// An attribute value up to its closing delimiter, read as a URL or script where it is one.
Step StepAttr(Context& c, Literal& lit, std::size_t i) {
  const std::string_view s = lit.text;
  std::string& out = lit.out;
  const std::size_t n = s.size();
  if (c.ref_cut) return Fail(std::string(kRefCut));
  std::size_t e;
  if (c.delim == Context::Delim::kUnquoted) {
    e = i;
    while (e < n && !IsSpace(s[e]) && s[e] != '>') ++e;
    if (e >= n) e = std::string_view::npos;
  } else {
    e = s.find(c.delim == Context::Delim::kDouble ? '"' : '\'', i);
  }
  std::string_view value = s.substr(i, e == std::string_view::npos ? n - i : e - i);
  if (c.delim == Context::Delim::kUnquoted && value.find('=') != std::string_view::npos) {
    c.unquoted_eq = true;
  }
  std::size_t lines = 0;
  auto next = AdvanceAttrValue(c, value, e != std::string_view::npos, lines);
  if (!next) {
    lit.failed_at = AfterLines(s, i, lines);
    return Fail(next.error());
  }
  c = *next;
  out.append(value);
  if (e == std::string_view::npos) return n;
  i = e;
  if (c.delim != Context::Delim::kUnquoted) out += s[i++];
  c = Reset(c, S::kTag);
  return i;
}

// A declaration such as <!DOCTYPE html>: kept as written up to its ">".
Step StepMarkup(Context& c, Literal& lit, std::size_t i) {
  const std::size_t e = lit.text.find('>', i);
  if (e == std::string_view::npos) {
    lit.out.append(lit.text.substr(i));
    return lit.text.size();
  }
  lit.out.append(lit.text.substr(i, e + 1 - i));
  c.state = S::kText;
  return e + 1;
}

// An HTML comment: dropped from the output up to its "-->".
Step StepComment(Context& c, Literal& lit, std::size_t i) {
  const std::string_view s = lit.text;
  std::size_t e = s.find("-->", i);
  if (e == std::string_view::npos) return s.size();
  c.state = S::kText;
  return e + 3;
}

Step StepIn(Context& c, Literal& lit, std::size_t i) {
  switch (c.state) {
    case S::kText:
      return StepText(c, lit, i);
    case S::kTagName:
      return StepTagName(c, lit, i);
    case S::kTag:
      return StepTag(c, lit, i);
    case S::kAttrName:
      return StepAttrName(c, lit, i);
    case S::kAfterName:
      return StepAfterName(c, lit, i);
    case S::kBeforeValue:
      return StepBeforeValue(c, lit, i);
    case S::kAttr:
      return StepAttr(c, lit, i);
    case S::kRCDATA:
    case S::kScript:
    case S::kScriptText:
    case S::kStyle:
      return StepElementBody(c, lit, i);
    case S::kComment:
      return StepComment(c, lit, i);
    case S::kMarkup:
      return StepMarkup(c, lit, i);
  }
  return lit.text.size();
}

}  // namespace

Result<Context> Advance(Context c, std::string_view text, std::string& out,
                        std::size_t& failed_at) {
  Literal lit{text, out};
  std::size_t i = 0;
  while (i < text.size()) {
    lit.failed_at = i;
    auto next = StepIn(c, lit, i);
    if (!next) {
      failed_at = lit.failed_at;
      return Fail(next.error());
    }
    i = *next;
  }
  return c;
}

}  // namespace platform::tmpl::detail
