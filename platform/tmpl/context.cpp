#include "platform/tmpl/context.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace platform::tmpl::detail {

namespace {

using platform::error::Fail;
using platform::error::Result;
using S = Context::State;

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}
bool IsNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == ':' || c == '_' ||
         c == '!' || c == '?';
}
bool IsAttrNameChar(char c) {
  return !IsSpace(c) && c != '=' && c != '>' && c != '/';
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Finds `needle` (lower case) in `hay` ignoring ASCII letter case.
std::size_t FindNoCase(std::string_view hay, std::string_view needle, std::size_t from) {
  for (std::size_t i = from; i + needle.size() <= hay.size(); ++i) {
    bool ok = true;
    for (std::size_t j = 0; j < needle.size() && ok; ++j) {
      ok = std::tolower(static_cast<unsigned char>(hay[i + j])) == needle[j];
    }
    if (ok) return i;
  }
  return std::string_view::npos;
}

Context::Element ElementOf(std::string_view name) {
  std::string n = Lower(name);
  if (n == "script") return Context::Element::kScript;
  if (n == "style") return Context::Element::kStyle;
  if (n == "title") return Context::Element::kTitle;
  if (n == "textarea") return Context::Element::kTextarea;
  return Context::Element::kNone;
}

Context::AttrType AttrTypeOf(std::string_view name) {
  std::string n = Lower(name);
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

bool EndsWithKeyword(std::string_view before) {
  while (!before.empty() && IsSpace(before.back())) before.remove_suffix(1);
  std::size_t b = before.size();
  while (b > 0 && (std::isalnum(static_cast<unsigned char>(before[b - 1])) ||
                   before[b - 1] == '_' || before[b - 1] == '$')) {
    --b;
  }
  static const std::array<std::string_view, 12> kKeywords = {
      "return",     "typeof", "case", "do",     "else",  "in",
      "instanceof", "new",    "void", "delete", "throw", "yield"};
  std::string_view word = before.substr(b);
  return std::find(kKeywords.begin(), kKeywords.end(), word) != kKeywords.end();
}

// Runs the JavaScript scanner over `s` (a script body or an event attribute's value).
Result<Context> AdvanceJS(Context c, std::string_view s) {
  using J = Context::JS;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char ch = s[i];
    switch (c.js) {
      case J::kExpr:
        if (ch == '"') {
          c.js = J::kDqStr;
        } else if (ch == '\'') {
          c.js = J::kSqStr;
        } else if (ch == '`') {
          c.js = J::kTemplate;
        } else if (ch == '/' && i + 1 < s.size() && s[i + 1] == '/') {
          c.js = J::kLineComment;
          ++i;
        } else if (ch == '/' && i + 1 < s.size() && s[i + 1] == '*') {
          c.js = J::kBlockComment;
          ++i;
        } else if (ch == '/') {
          Context::Slash slash = c.slash;
          if (slash == Context::Slash::kDiv && EndsWithKeyword(s.substr(0, i))) {
            slash = Context::Slash::kRegexp;
          }
          if (slash == Context::Slash::kUnknown) {
            return Fail(std::string("'/' could start a division or a regular expression"));
          }
          if (slash == Context::Slash::kRegexp) {
            c.js = J::kRegexp;
          } else {
            c.slash = Context::Slash::kRegexp;
          }
        } else if (std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '$' ||
                   ch == ')' || ch == ']' || (static_cast<unsigned char>(ch) >= 0x80)) {
          c.slash = Context::Slash::kDiv;
        } else if (!IsSpace(ch)) {
          c.slash = Context::Slash::kRegexp;
        }
        break;
      case J::kDqStr:
      case J::kSqStr:
      case J::kTemplate:
        if (ch == '\\') {
          ++i;
        } else if ((ch == '"' && c.js == J::kDqStr) || (ch == '\'' && c.js == J::kSqStr) ||
                   (ch == '`' && c.js == J::kTemplate)) {
          c.js = J::kExpr;
          c.slash = Context::Slash::kDiv;
        }
        break;
      case J::kRegexp:
        if (ch == '\\') {
          ++i;
        } else if (ch == '[') {
          c.js = J::kRegexpClass;
        } else if (ch == '/') {
          c.js = J::kExpr;
          c.slash = Context::Slash::kDiv;
        }
        break;
      case J::kRegexpClass:
        if (ch == '\\') {
          ++i;
        } else if (ch == ']') {
          c.js = J::kRegexp;
        }
        break;
      case J::kLineComment:
        if (ch == '\n') c.js = J::kExpr;
        break;
      case J::kBlockComment:
        if (ch == '*' && i + 1 < s.size() && s[i + 1] == '/') {
          c.js = J::kExpr;
          ++i;
        }
        break;
    }
  }
  return c;
}

// The value of an attribute: runs the URL or JavaScript reading over `s`.
Result<Context> AdvanceAttrValue(Context c, std::string_view s) {
  if (c.attr == Context::AttrType::kURL) {
    for (char ch : s) {
      if (ch == '?' || ch == '#') {
        c.url = Context::URLPart::kQuery;
      } else if (c.url == Context::URLPart::kNone) {
        c.url = Context::URLPart::kPreQuery;
      }
    }
    return c;
  }
  if (c.attr == Context::AttrType::kJS) return AdvanceJS(c, s);
  return c;
}

Context EnterElement(Context c) {
  switch (c.element) {
    case Context::Element::kScript:
      c.state = S::kScript;
      c.js = Context::JS::kExpr;
      c.slash = Context::Slash::kRegexp;
      break;
    case Context::Element::kStyle:
      c.state = S::kStyle;
      break;
    case Context::Element::kTitle:
    case Context::Element::kTextarea:
      c.state = S::kRCDATA;
      break;
    default:
      c.state = S::kText;
  }
  return c;
}

Context Reset(Context c, S state) {
  Context out;
  out.state = state;
  out.element = c.element;
  return out;
}

}  // namespace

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
        default:
          return "an attribute value";
      }
    case S::kRCDATA:
      return "RCDATA text";
    case S::kScript:
      return "a script element";
    case S::kStyle:
      return "a style element";
    case S::kComment:
      return "an HTML comment";
  }
  return "unknown context";
}

namespace {

// One step of the machine per state: each reads literal text `s` from `i` in context `c`,
// appends what is written to `out`, updates `c` and returns where the next step starts (the
// end of `s` when the literal is used up). Only the states that scan script can fail.
using Step = Result<std::size_t>;

// HTML text: up to the next "<", then a tag, an end tag, a comment or a plain "<".
Step StepText(Context& c, std::string_view s, std::size_t i, std::string& out) {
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
  if (!IsNameChar(s[j])) {
    // A "<" that starts no tag is text (the browser shows it as is).
    out += s.substr(p, j - p);
    return j;
  }
  std::size_t b = j;
  while (j < n && IsNameChar(s[j])) ++j;
  out.append(s.substr(p, j - p));
  c = Context{};
  c.element = end_tag ? Context::Element::kNone : ElementOf(s.substr(b, j - b));
  c.state = j >= n ? S::kTagName : S::kTag;
  return j;
}

// The rest of a tag name that an earlier literal began.
Step StepTagName(Context& c, std::string_view s, std::size_t i, std::string& out) {
  // Only reached when a tag name was split across literals.
  while (i < s.size() && IsNameChar(s[i])) out += s[i++];
  c.state = S::kTag;
  return i;
}

// Inside a tag: blanks, the tag's end, or the start of an attribute name.
Step StepTag(Context& c, std::string_view s, std::size_t i, std::string& out) {
  const std::size_t n = s.size();
  while (i < n && IsSpace(s[i])) out += s[i++];
  if (i >= n) return n;
  if (s[i] == '>') {
    out += s[i++];
    c = EnterElement(c);
  } else if (s[i] == '/') {
    out += s[i++];
  } else {
    std::size_t b = i;
    while (i < n && IsAttrNameChar(s[i])) ++i;
    out.append(s.substr(b, i - b));
    c.attr = AttrTypeOf(s.substr(b, i - b));
    c.state = i >= n ? S::kAttrName : S::kAfterName;
  }
  return i;
}

// The rest of an attribute name that an earlier literal began.
Step StepAttrName(Context& c, std::string_view s, std::size_t i, std::string& out) {
  // A name continued after an action is refused before we get here; finish it.
  while (i < s.size() && IsAttrNameChar(s[i])) out += s[i++];
  c.state = S::kAfterName;
  return i;
}

// After an attribute name: "=" brings its value, anything else the next attribute.
Step StepAfterName(Context& c, std::string_view s, std::size_t i, std::string& out) {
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
Step StepBeforeValue(Context& c, std::string_view s, std::size_t i, std::string& out) {
  const std::size_t n = s.size();
  while (i < n && IsSpace(s[i])) out += s[i++];
  if (i >= n) return n;
  c.state = S::kAttr;
  c.url = Context::URLPart::kNone;
  c.js = Context::JS::kExpr;
  c.slash = Context::Slash::kRegexp;
  if (s[i] == '"' || s[i] == '\'') {
    c.delim = s[i] == '"' ? Context::Delim::kDouble : Context::Delim::kSingle;
    out += s[i++];
  } else if (s[i] == '>') {
    c.state = S::kTag;
    c.attr = Context::AttrType::kNone;
  } else {
    c.delim = Context::Delim::kUnquoted;
  }
  return i;
}

// An attribute value up to its closing delimiter, read as a URL or script where it is one.
Step StepAttr(Context& c, std::string_view s, std::size_t i, std::string& out) {
  const std::size_t n = s.size();
  std::size_t e;
  if (c.delim == Context::Delim::kUnquoted) {
    e = i;
    while (e < n && !IsSpace(s[e]) && s[e] != '>') ++e;
    if (e >= n) e = std::string_view::npos;
  } else {
    e = s.find(c.delim == Context::Delim::kDouble ? '"' : '\'', i);
  }
  std::string_view value = s.substr(i, e == std::string_view::npos ? n - i : e - i);
  auto next = AdvanceAttrValue(c, value);
  if (!next) return Fail(next.error());
  c = *next;
  out.append(value);
  if (e == std::string_view::npos) return n;
  i = e;
  if (c.delim != Context::Delim::kUnquoted) out += s[i++];
  c = Reset(c, S::kTag);
  return i;
}

// The body of <title>, <textarea>, <script> or <style>, up to the element's end tag.
Step StepElementBody(Context& c, std::string_view s, std::size_t i, std::string& out) {
  const std::size_t n = s.size();
  std::string_view end = c.element == Context::Element::kTitle      ? "</title"
                         : c.element == Context::Element::kTextarea ? "</textarea"
                         : c.element == Context::Element::kScript   ? "</script"
                                                                    : "</style";
  std::size_t e = FindNoCase(s, end, i);
  std::string_view body = s.substr(i, e == std::string_view::npos ? n - i : e - i);
  if (c.state == S::kScript) {
    auto next = AdvanceJS(c, body);
    if (!next) return Fail(next.error());
    c = *next;
  }
  out.append(body);
  if (e == std::string_view::npos) return n;
  c = Context{};
  return e;
}

// An HTML comment: dropped from the output up to its "-->".
Step StepComment(Context& c, std::string_view s, std::size_t i, std::string&) {
  std::size_t e = s.find("-->", i);
  if (e == std::string_view::npos) return s.size();
  c.state = S::kText;
  return e + 3;
}

Step StepIn(Context& c, std::string_view s, std::size_t i, std::string& out) {
  switch (c.state) {
    case S::kText:
      return StepText(c, s, i, out);
    case S::kTagName:
      return StepTagName(c, s, i, out);
    case S::kTag:
      return StepTag(c, s, i, out);
    case S::kAttrName:
      return StepAttrName(c, s, i, out);
    case S::kAfterName:
      return StepAfterName(c, s, i, out);
    case S::kBeforeValue:
      return StepBeforeValue(c, s, i, out);
    case S::kAttr:
      return StepAttr(c, s, i, out);
    case S::kRCDATA:
    case S::kScript:
    case S::kStyle:
      return StepElementBody(c, s, i, out);
    case S::kComment:
      return StepComment(c, s, i, out);
  }
  return s.size();
}

}  // namespace

Result<Context> Advance(Context c, std::string_view s, std::string& out) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto next = StepIn(c, s, i, out);
    if (!next) return Fail(next.error());
    i = *next;
  }
  return c;
}

Result<ActionPlan> PlanAction(Context c) {
  using Pre = Escaper::Pre;
  using Post = Escaper::Post;
  auto refuse = [&](const std::string& why) {
    return Fail("action in " + c.Describe() + (why.empty() ? "" : ": " + why));
  };
  switch (c.state) {
    case S::kText:
      return ActionPlan{{Pre::kNone, Post::kText}, c};
    case S::kRCDATA:
      return ActionPlan{{Pre::kNone, Post::kHTML}, c};
    case S::kScript: {
      if (c.js == Context::JS::kExpr) {
        Context after = c;
        after.slash = Context::Slash::kDiv;
        return ActionPlan{{Pre::kJSValue, Post::kRaw}, after};
      }
      if (c.js == Context::JS::kDqStr || c.js == Context::JS::kSqStr) {
        return ActionPlan{{Pre::kJSString, Post::kRaw}, c};
      }
      return refuse(
          "JavaScript template literals, regular expressions and comments are not "
          "supported");
    }
    case S::kBeforeValue: {
      // An action right after "=" starts an unquoted value.
      Context v = c;
      v.state = S::kAttr;
      v.delim = Context::Delim::kUnquoted;
      v.url = Context::URLPart::kNone;
      v.js = Context::JS::kExpr;
      v.slash = Context::Slash::kRegexp;
      return PlanAction(v);
    }
    case S::kAttr: {
      Post post = c.delim == Context::Delim::kUnquoted ? Post::kAttrUnquoted : Post::kHTML;
      Context after = c;
      switch (c.attr) {
        case Context::AttrType::kURL:
          switch (c.url) {
            case Context::URLPart::kNone:
              after.url = Context::URLPart::kPreQuery;
              return ActionPlan{{Pre::kURLStart, post}, after};
            case Context::URLPart::kPreQuery:
              return ActionPlan{{Pre::kURLPath, post}, after};
            case Context::URLPart::kQuery:
              return ActionPlan{{Pre::kURLQuery, post}, after};
            case Context::URLPart::kUnknown:
              return refuse("it is not clear whether it lands in the URL's path or query");
          }
          break;
        case Context::AttrType::kJS:
          if (c.js == Context::JS::kExpr) {
            if (c.slash == Context::Slash::kUnknown) c.slash = Context::Slash::kDiv;
            after.slash = Context::Slash::kDiv;
            return ActionPlan{{Pre::kJSValue, post}, after};
          }
          if (c.js == Context::JS::kDqStr || c.js == Context::JS::kSqStr) {
            return ActionPlan{{Pre::kJSString, post}, after};
          }
          return refuse(
              "JavaScript template literals, regular expressions and comments are "
              "not supported");
        case Context::AttrType::kCSS:
          return refuse("CSS is not supported");
        case Context::AttrType::kSrcset:
          return refuse("srcset is not supported");
        default:
          return ActionPlan{{Pre::kNone, post}, after};
      }
      break;
    }
    case S::kStyle:
      return refuse("CSS is not supported");
    case S::kComment:
      return refuse("");
    default:
      return refuse("write the name in the template, not through an action");
  }
  return refuse("");
}

Result<Context> Join(const Context& a, const Context& b) {
  if (a == b) return a;
  Context x = a, y = b;
  x.url = y.url = Context::URLPart::kNone;
  if (x == y) {
    Context j = a;
    j.url = Context::URLPart::kUnknown;
    return j;
  }
  x = a;
  y = b;
  x.slash = y.slash = Context::Slash::kRegexp;
  if (x == y) {
    Context j = a;
    j.slash = Context::Slash::kUnknown;
    return j;
  }
  return Fail("branches end in different contexts: " + a.Describe() + " and " + b.Describe());
}

}  // namespace platform::tmpl::detail
