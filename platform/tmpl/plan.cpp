// Where an action's value lands and how it is escaped there (PlanAction), one function per
// state; and the context after two branches (Join).

#include "platform/tmpl/context.h"
#include "platform/tmpl/steps.h"

namespace platform::tmpl::detail {

namespace {

using platform::error::Fail;
using platform::error::Result;
using Pre = Escaper::Pre;
using Post = Escaper::Post;
using S = Context::State;
using A = Context::AttrType;
using J = Context::JS;

constexpr std::string_view kAfterBackslash =
    "right after a backslash, which would escape the value's first character";
constexpr std::string_view kInSubstitution =
    "inside ${...} of a template literal: write the value outside the literal";
constexpr std::string_view kInComment = "JavaScript comments hold no values";

// The escaper inside JavaScript text other than an expression: strings, template literals
// and regular expressions.
Pre InJSText(J js) {
  switch (js) {
    case J::kTemplate:
      return Pre::kJSTemplate;
    case J::kRegexp:
      return Pre::kJSRegexp;
    case J::kRegexpClass:
      return Pre::kJSRegexpClass;
    default:
      return Pre::kJSString;
  }
}

Result<ActionPlan> Refuse(const Context& c, std::string_view why) {
  return Fail("action in " + c.Describe() + (why.empty() ? "" : ": " + std::string(why)));
}

// A value in an element body after a cut end tag ("</scr") or "<!--" has its first character
// escaped, so that it cannot complete them; it may be empty, so the cut stays open.
ActionPlan InBody(const Context& c, Escaper escaper) {
  Context after = c;
  if (c.end_tag > 0 || c.comment_open > 0) {
    const std::size_t full = EndTagOf(c.element).size();
    escaper.lead =
        static_cast<std::uint8_t>((c.end_tag == 1 ? Escaper::kLeadSlash : 0) |
                                  (c.comment_open == 1 ? Escaper::kLeadBang : 0) |
                                  (c.end_tag >= 2 && c.end_tag < full ? Escaper::kLeadLetter : 0) |
                                  (c.end_tag == full ? Escaper::kLeadNameEnd : 0) |
                                  (c.comment_open >= 2 ? Escaper::kLeadDash : 0));
    after.markup_cut = true;
  }
  return ActionPlan{escaper, after};
}

Result<ActionPlan> PlanScript(const Context& c) {
  if (c.js_escape) return Refuse(c, kAfterBackslash);
  if (c.js == J::kLineComment || c.js == J::kBlockComment) return Refuse(c, kInComment);
  if (c.js != J::kExpr) return InBody(c, {InJSText(c.js), Post::kRaw});
  if (c.tmpl_depth > 0) return Refuse(c, kInSubstitution);
  // A JavaScript value never starts with a letter, "/" or "!", so it breaks a cut "<" or
  // "</scr" by itself; after a whole "</script" its leading blank would end the tag.
  if (c.end_tag == EndTagOf(c.element).size()) {
    return Refuse(c, "right after \"</script\": write the end tag whole in the template");
  }
  Context after = c;
  after.slash = Context::Slash::kDiv;
  after.js_line = Context::Line::kMiddle;
  after.end_tag = after.comment_open = 0;
  return ActionPlan{{Pre::kJSValue, Post::kRaw}, after};
}

Result<ActionPlan> PlanURL(const Context& c, Post post) {
  Context after = c;
  switch (c.url) {
    case Context::URLPart::kNone:
      // What the value leaves may still be a scheme that more text completes.
      after.url = Context::URLPart::kScheme;
      return ActionPlan{{Pre::kURLStart, post}, after};
    case Context::URLPart::kScheme:
      return ActionPlan{{Pre::kURLScheme, post}, after};
    case Context::URLPart::kPreQuery:
      return ActionPlan{{Pre::kURLPath, post}, after};
    case Context::URLPart::kQuery:
      return ActionPlan{{Pre::kURLQuery, post}, after};
    case Context::URLPart::kUnknown:
      break;
  }
  return Refuse(c, "it is not clear whether it lands in the URL's path or query");
}

Result<ActionPlan> PlanEventHandler(const Context& c, Post post) {
  if (c.js_escape) return Refuse(c, kAfterBackslash);
  if (c.js == J::kLineComment || c.js == J::kBlockComment) return Refuse(c, kInComment);
  if (c.js != J::kExpr) return ActionPlan{{InJSText(c.js), post}, c};
  if (c.tmpl_depth > 0) return Refuse(c, kInSubstitution);
  Context after = c;
  after.slash = Context::Slash::kDiv;
  after.js_line = Context::Line::kMiddle;
  return ActionPlan{{Pre::kJSValue, post}, after};
}

Result<ActionPlan> PlanRefresh(const Context& c, Post post) {
  if (c.refresh_part == Context::Refresh::kDelay || c.refresh_part == Context::Refresh::kDigits) {
    return Refuse(c, "write a refresh's delay in the template; only its URL may be a value");
  }
  // The URL may start here (after "url=", or the value may hold "url=" itself): the value gets
  // a URL's start checks, whatever of it the browser skips.
  Context after = c;
  after.attr = A::kURL;
  after.url = Context::URLPart::kScheme;
  return ActionPlan{{Pre::kURLStart, post}, after};
}

Result<ActionPlan> PlanAttr(const Context& c) {
  if (c.ref_cut) return Fail(std::string(kRefCut));
  if (c.unquoted_eq) {
    return Fail(
        std::string("an action after \"=\" in an unquoted attribute value: quote the value"));
  }
  const Post post = c.delim == Context::Delim::kUnquoted ? Post::kAttrUnquoted : Post::kHTML;
  switch (c.attr) {
    case A::kURL:
      return PlanURL(c, post);
    case A::kJS:
      return PlanEventHandler(c, post);
    case A::kRefresh:
      return PlanRefresh(c, post);
    case A::kHTTPEquiv:
      return Refuse(c,
                    "write a <meta>'s http-equiv in the template: it decides how content is read");
    case A::kScriptType: {
      Context after = c;  // a type from a value is unknown: the body stays script
      after.script_type_seen = true;
      return ActionPlan{{Pre::kNone, post}, after};
    }
    case A::kMetaContent: {
      Context after = c;
      after.meta_content_action = true;
      return ActionPlan{{Pre::kNone, post}, after};
    }
    case A::kCSS:
      return Refuse(c, "CSS is not supported");
    case A::kSrcset:
      return Refuse(c, "srcset is not supported");
    default:
      return ActionPlan{{Pre::kNone, post}, c};
  }
}

}  // namespace

Result<ActionPlan> PlanAction(Context c) {
  switch (c.state) {
    case S::kText:
      return ActionPlan{{Pre::kNone, Post::kText}, c};
    case S::kRCDATA:
      return InBody(c, {Pre::kNone, Post::kHTML});
    case S::kScript:
      return PlanScript(c);
    case S::kScriptText:
      // A template for the page's scripts: text that becomes HTML, escaped like HTML text.
      return InBody(c, {Pre::kNone, Post::kText});
    case S::kBeforeValue: {
      // An action right after "=" starts an unquoted value; if it writes nothing, the next
      // attribute would become the value.
      auto plan = PlanAttr(StartValue(c, Context::Delim::kUnquoted));
      if (plan) plan->escaper.post = Post::kAttrUnquotedFirst;
      return plan;
    }
    case S::kAttr:
      return PlanAttr(c);
    case S::kStyle:
      return Refuse(c, "CSS is not supported");
    case S::kComment:
    case S::kMarkup:
      return Refuse(c, "");
    default:
      return Refuse(c, "write the name in the template, not through an action");
  }
}

Result<Context> Join(const Context& a, const Context& b) {
  if (a == b) return a;
  // What only decides how later text reads may differ: it becomes unknown (so what depends on
  // it is refused), except a URL's scheme part and its path, which the scheme part's
  // escaping covers both.
  Context x = a, y = b;
  if (x.url != y.url) {
    const bool scheme_or_path =
        (x.url == Context::URLPart::kScheme || x.url == Context::URLPart::kPreQuery) &&
        (y.url == Context::URLPart::kScheme || y.url == Context::URLPart::kPreQuery);
    x.url = y.url = scheme_or_path ? Context::URLPart::kScheme : Context::URLPart::kUnknown;
  }
  if (x.slash != y.slash) x.slash = y.slash = Context::Slash::kUnknown;
  if (x.js_line != y.js_line) x.js_line = y.js_line = Context::Line::kUnknown;
  if (x == y) return x;
  return Fail("branches end in different contexts: " + a.Describe() + " and " + b.Describe());
}

}  // namespace platform::tmpl::detail
