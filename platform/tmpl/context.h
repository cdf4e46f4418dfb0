#pragma once
// The HTML context state machine that decides, at load time, how each action's output is
// escaped. Internal to platform/tmpl.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/error/error.h"
#include "platform/tmpl/escape.h"

namespace platform::tmpl::detail {

struct Context {
  enum class State : std::uint8_t {
    kText,         // HTML text
    kTagName,      // inside "<name"
    kTag,          // inside a tag, where an attribute name or ">" may come
    kAttrName,     // inside an attribute name
    kAfterName,    // after an attribute name, before "=" or the next attribute
    kBeforeValue,  // after "=", before the value
    kAttr,         // inside an attribute value
    kRCDATA,       // <title>, <textarea> body
    kScript,       // <script> body
    kScriptText,   // body of a <script> whose type holds text (a template), not script
    kStyle,        // <style> body
    kComment,      // <!-- ... -->
    kMarkup,       // <!DOCTYPE ...>, <?...> and other declarations, up to ">"
  };
  enum class Element : std::uint8_t { kNone, kScript, kStyle, kTitle, kTextarea, kMeta };
  enum class AttrType : std::uint8_t {
    kNone,
    kNormal,
    kURL,
    kJS,
    kCSS,
    kSrcset,
    kHTTPEquiv,    // http-equiv of a <meta>
    kMetaContent,  // content of a <meta> not known to be a refresh
    kRefresh,      // content of a <meta http-equiv="refresh">, before its URL starts
    kScriptType,   // type of a <script>
  };
  enum class Delim : std::uint8_t { kNone, kDouble, kSingle, kUnquoted };
  enum class URLPart : std::uint8_t {
    kNone,      // the URL's start: nothing yet but blanks and control characters
    kScheme,    // letters, digits, "+-." that a value could still turn into a scheme
    kPreQuery,  // the path, before "?" or "#"
    kQuery,     // the query or fragment
    kUnknown,   // path or query, depending on the data
  };
  enum class JS : std::uint8_t {
    kExpr,
    kDqStr,
    kSqStr,
    kTemplate,
    kRegexp,
    kRegexpClass,
    kLineComment,
    kBlockComment
  };
  enum class Slash : std::uint8_t { kRegexp, kDiv, kUnknown };
  // Whether the script's current line holds only blanks and comments so far ("-->" there is
  // a comment).
  enum class Line : std::uint8_t { kStart, kMiddle, kUnknown };
  // How far a refresh's content ("5; url=...") has come before its URL.
  enum class Refresh : std::uint8_t {
    kDelay,        // blanks before the delay
    kDigits,       // in the delay's digits and dots
    kAfterDigits,  // blanks after the delay
    kAfterSep,     // after the ";" or ","
    kU,            // "u" of "url="
    kUR,           // "ur"
    kURL,          // "url", maybe blanks
    kEq,           // "url=", maybe blanks
  };

  State state = State::kText;
  Element element = Element::kNone;
  AttrType attr = AttrType::kNone;
  Delim delim = Delim::kNone;
  URLPart url = URLPart::kNone;
  JS js = JS::kExpr;
  Slash slash = Slash::kRegexp;
  Line js_line = Line::kStart;
  // In a JS expression: the last token was ".", so a word is a member's name, no keyword.
  bool js_dot = false;
  // In a JS string, template literal or regular expression: the text so far ends in a
  // backslash, which escapes the character after it.
  bool js_escape = false;
  // In a JS template literal: the text so far ends in "$" (a "{" next opens a ${...}).
  bool js_dollar = false;
  // The ${...} parts of template literals the script is in, innermost last, with the "{"
  // each has open.
  std::uint8_t tmpl_depth = 0;
  std::array<std::uint8_t, 4> braces{};
  // In a URL or event handler attribute: the value's literal text so far ends inside a
  // character reference ("&", "&#3", "&amp"), so what follows would change what it decodes to.
  bool ref_cut = false;
  // In an unquoted attribute value: its text so far holds "=".
  bool unquoted_eq = false;
  Refresh refresh_part = Refresh::kDelay;  // in a kRefresh attribute value

  // In an element body: the text so far ends in the first `end_tag` characters of the
  // element's end tag ("<", "</", "</scr", up to "</script" awaiting what ends its name), or in
  // a script in the first `comment_open` characters of "<!--"; `markup_cut` when an action
  // came after them (its value may be empty, so text after it could still complete them).
  std::uint8_t end_tag = 0;
  std::uint8_t comment_open = 0;
  bool markup_cut = false;

  // Of the tag being read, kept from one attribute to the next. In a <meta>: a refresh
  // http-equiv came, and a content attribute held an action.
  bool refresh = false;
  bool meta_content_action = false;
  // In a <script>: its (first) type attribute came, and named a type that holds text.
  bool script_type_seen = false;
  bool script_text = false;

  friend bool operator==(const Context&, const Context&) = default;

  // A short description for error messages ("HTML text", "attribute value", ...).
  std::string Describe() const;
};

// Reads literal template text in context `c`, appends what is to be written (HTML comments
// dropped) to `out` and returns the context after it. Fails on text that this engine refuses;
// then `failed_at` is the offset in `text` of the fault (for the line in the error).
platform::error::Result<Context> Advance(Context c, std::string_view text, std::string& out,
                                         std::size_t& failed_at);

// The context an action lands in, with the escaper for it and the context after it. Fails
// where no value may be inserted (tag or attribute names, comments, CSS, JS regular
// expressions and template literals, srcset, ambiguous URL or JS state).
struct ActionPlan {
  Escaper escaper;
  Context after;
};
platform::error::Result<ActionPlan> PlanAction(Context c);

// The context after two branches that ended in `a` and `b`; fails when they cannot be joined.
platform::error::Result<Context> Join(const Context& a, const Context& b);

}  // namespace platform::tmpl::detail
