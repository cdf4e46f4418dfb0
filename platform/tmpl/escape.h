#pragma once
// The escapers applied to action output at render time. Internal to platform/tmpl.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/tmpl/value.h"

namespace platform::tmpl::detail {

// What an action's value goes through: first `pre` (value to text), then `post` (text into
// the surrounding HTML).
struct Escaper {
  enum class Pre : std::uint8_t {
    kNone,           // the printed value
    kURLStart,       // a whole URL: scheme filter, then path normalisation
    kURLScheme,      // after text that could be a scheme: normalisation, ":" encoded up to "/?#"
    kURLPath,        // later in a URL, before "?" or "#": normalisation
    kURLQuery,       // in the query or fragment: full percent-encoding
    kJSValue,        // a JavaScript value (strings quoted)
    kJSString,       // inside a JavaScript string literal
    kJSTemplate,     // in a template literal's text: also ` $ { } \ as \u00XX
    kJSRegexp,       // inside a regular expression: all but letters and digits as \u00XX
    kJSRegexpClass,  // the same, in a [...] class (where nothing may stay empty)
  };
  enum class Post : std::uint8_t {
    kText,  // HTML text: entities; trusted HTML passes unchanged
    kHTML,  // RCDATA and quoted attributes: entities, trusted HTML too
    kRaw,   // <script> body: the pre stage already made it safe
    // From here on the inline path of Apply never applies.
    kAttrUnquoted,       // unquoted attribute value: entities for blanks, "=", "`" as well
    kAttrUnquotedFirst,  // the same, at the value's start: nothing written becomes ZgotmplZ
  };
  Pre pre = Pre::kNone;
  Post post = Post::kText;
  // In an element body after a cut end tag ("<", "</scr") or "<!--": the characters that
  // could continue them, as kLead bits; the value's first character, when it is one, is
  // written as a reference ("&#NN;", or "\u00NN" in a script).
  std::uint8_t lead = 0;
  static constexpr std::uint8_t kLeadSlash = 1;    // "/" after "<"
  static constexpr std::uint8_t kLeadBang = 2;     // "!" after "<" in a script
  static constexpr std::uint8_t kLeadLetter = 4;   // a letter after "</" or "</scr"
  static constexpr std::uint8_t kLeadNameEnd = 8;  // a blank, "/" or ">" after "</script"
  static constexpr std::uint8_t kLeadDash = 16;    // "-" after "<!" or "<!-"
  friend bool operator==(const Escaper&, const Escaper&) = default;
};

// The decimal text of `i`, written into `buf` (at least 24 bytes).
std::string_view PrintInt(std::int64_t i, char* buf);

// Appends `value` to `out` escaped by `escaper`: every case.
void ApplyFull(std::string& out, const Escaper& escaper, const Value& value);

// Appends `value` to `out` escaped by `escaper`. The commonest cases are decided here, inline:
// texts in HTML text, RCDATA and quoted attributes (as they are when known at construction to
// need no escaping, else their kept escaped form), trusted HTML in HTML text, and texts that
// need no escaping in a URL's path, in a URL that starts with "/" (no scheme) or in its query.
// They give what ApplyFull gives.
inline void Apply(std::string& out, const Escaper& escaper, const Value& value) {
  const bool text = value.kind() == Value::Kind::kString || value.kind() == Value::Kind::kHTML;
  if (text && escaper.post < Escaper::Post::kAttrUnquoted && escaper.lead == 0) {
    if (escaper.pre == Escaper::Pre::kNone) {
      if (value.PlainForHTML() ||
          (value.kind() == Value::Kind::kHTML && escaper.post == Escaper::Post::kText)) {
        out.append(value.Text());
        return;
      }
      if (escaper.post != Escaper::Post::kRaw) {
        out.append(value.EscapedHTML());
        return;
      }
    } else if ((escaper.pre == Escaper::Pre::kURLPath ||
                (escaper.pre == Escaper::Pre::kURLStart && value.Text().starts_with('/'))) &&
               value.PlainForHTML() && value.PlainForURL()) {
      out.append(value.Text());
      return;
    } else if (escaper.pre == Escaper::Pre::kURLQuery && value.PlainForQuery()) {
      out.append(value.Text());  // ?v={{version}}: nothing to encode, nothing to escape
      return;
    }
  }
  ApplyFull(out, escaper, value);
}

// The text `value` becomes under `escaper` when that needs no work at render time, as a view
// into the value (or into `scratch`, 24 bytes, for an integer): a text known at construction
// to need no escaping, the kept escaped form of one, trusted HTML in HTML text, and null,
// yes/no and integers in HTML text and quoted attributes. False for everything else: Apply
// writes that. The view equals what Apply appends.
inline bool ApplyView(const Escaper& escaper, const Value& value, std::string_view& view,
                      char* scratch) {
  if (escaper.post > Escaper::Post::kHTML || escaper.lead != 0) return false;
  const Value::Kind kind = value.kind();
  if (kind == Value::Kind::kString || kind == Value::Kind::kHTML) {
    if (escaper.pre == Escaper::Pre::kNone) {
      view = value.PlainForHTML() ||
                     (kind == Value::Kind::kHTML && escaper.post == Escaper::Post::kText)
                 ? value.Text()
                 : value.EscapedHTML();
      return true;
    }
    if (((escaper.pre == Escaper::Pre::kURLPath ||
          (escaper.pre == Escaper::Pre::kURLStart && value.Text().starts_with('/'))) &&
         value.PlainForHTML() && value.PlainForURL()) ||
        (escaper.pre == Escaper::Pre::kURLQuery && value.PlainForQuery())) {
      view = value.Text();
      return true;
    }
    return false;
  }
  if (escaper.pre != Escaper::Pre::kNone) return false;
  switch (kind) {
    case Value::Kind::kNull:
      view = {};
      return true;
    case Value::Kind::kBool:
      view = value.Bool() ? "true" : "false";
      return true;
    case Value::Kind::kInt:
      view = PrintInt(value.Int(), scratch);
      return true;
    default:
      return false;
  }
}

// The single stages, exposed for tests.
void EscapeAttrUnquoted(std::string& out, std::string_view text);
bool SafeURLScheme(std::string_view url);
void NormalizeURL(std::string& out, std::string_view url);
void NormalizeURLNoScheme(std::string& out, std::string_view url);
void EscapeURLQuery(std::string& out, std::string_view text);
void EscapeJSString(std::string& out, std::string_view text);
void EscapeJSTemplate(std::string& out, std::string_view text);
void EscapeJSRegexp(std::string& out, std::string_view text);
void EscapeJSValue(std::string& out, const Value& value);

}  // namespace platform::tmpl::detail
