// The bodies of the elements a browser does not read as HTML: <title> and <textarea> (text
// with character references), <script> and <style> (raw text). Each ends at its end tag, which
// a browser finds only as "</" and the element's name (any letter case) followed by a blank,
// "/" or ">". An end tag may be cut by an action or a control structure: the text before one
// that ends in "<", "</" or "</scr" is remembered, so the text after it completes the tag as a
// browser completes it, and a value after it is escaped so that it cannot.

#include <cctype>

#include "platform/tmpl/charref.h"
#include "platform/tmpl/scan.h"
#include "platform/tmpl/steps.h"

namespace platform::tmpl::detail {

namespace {

using platform::error::Fail;
using S = Context::State;

constexpr std::string_view kCommentOpen = "<!--";
constexpr std::string_view kCommentInScript =
    "\"<!--\" in a <script>: browsers then read \"<script\" and \"</script\" there "
    "differently; leave it out";

// What ends a tag's name.
bool EndsName(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == '/' || c == '>';
}

char Lower(char c) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// How many characters of `needle` (lower case), from its `m`-th on, `s` starts with.
std::size_t Continues(std::string_view s, std::string_view needle, std::size_t m) {
  std::size_t k = 0;
  while (m + k < needle.size() && k < s.size() && Lower(s[k]) == needle[m + k]) ++k;
  return k;
}

// The most characters of `needle` (lower case) that `s` ends in, from its last "<".
std::size_t Cut(std::string_view s, std::string_view needle) {
  const std::size_t lt = s.rfind('<');
  if (lt == std::string_view::npos) return 0;
  const std::size_t k = Continues(s.substr(lt), needle, 0);
  return lt + k == s.size() ? k : 0;
}

// Where the end tag `needle` starts in `s` from `i` (its name ended), or npos.
std::size_t FindEndTag(std::string_view s, std::string_view needle, std::size_t i) {
  for (std::size_t at = s.find('<', i); at != std::string_view::npos; at = s.find('<', at + 1)) {
    if (Continues(s.substr(at), needle, 0) == needle.size() && at + needle.size() < s.size() &&
        EndsName(s[at + needle.size()])) {
      return at;
    }
  }
  return std::string_view::npos;
}

// The text after a cut end tag (or "<!--"). Completing the end tag closes the element: `c`
// then reads the rest of the end tag as a tag, from the returned position. Text that only
// continues the cut, to its end, leaves the grown cut in `tag_cut` and `comment_cut`, for
// after the body is read; anything else ends the cut. Fails where the text completes what an
// action cut (the value may be empty), and on "<!--" in a script.
Step ContinueCut(Context& c, Literal& lit, std::size_t i, std::uint8_t& tag_cut,
                 std::uint8_t& comment_cut) {
  const std::string_view s = lit.text.substr(i);
  const std::string_view tag = EndTagOf(c.element);
  const std::size_t t = c.end_tag > 0 ? Continues(s, tag, c.end_tag) : 0;
  const std::size_t o = c.comment_open > 0 ? Continues(s, kCommentOpen, c.comment_open) : 0;
  const bool closes =
      c.end_tag > 0 && c.end_tag + t == tag.size() && t < s.size() && EndsName(s[t]);
  const bool opens = c.comment_open > 0 && c.comment_open + o == kCommentOpen.size();
  const bool tag_grows = t > 0 && t == s.size();
  const bool comment_grows = o > 0 && o == s.size();
  if (c.markup_cut && (closes || opens || tag_grows || comment_grows)) {
    return Fail(std::string(
        "an end tag or \"<!--\" cut by an action: the value decides whether the element ends "
        "here; write it whole in the template"));
  }
  if (opens) return Fail(std::string(kCommentInScript));
  if (closes) {
    lit.out.append(s.substr(0, t));
    c = Context{};
    c.state = S::kTag;  // the end tag's rest; it names no element
    return i + t;
  }
  tag_cut = static_cast<std::uint8_t>(tag_grows ? c.end_tag + t : 0);
  comment_cut = static_cast<std::uint8_t>(comment_grows ? c.comment_open + o : 0);
  c.end_tag = c.comment_open = 0;
  c.markup_cut = false;
  return i;
}

}  // namespace

std::string_view EndTagOf(Context::Element e) {
  switch (e) {
    case Context::Element::kTitle:
      return "</title";
    case Context::Element::kTextarea:
      return "</textarea";
    case Context::Element::kScript:
      return "</script";
    default:
      return "</style";
  }
}

Step StepElementBody(Context& c, Literal& lit, std::size_t i) {
  std::uint8_t tag_cut = 0, comment_cut = 0;
  if (c.end_tag > 0 || c.comment_open > 0) {
    auto next = ContinueCut(c, lit, i, tag_cut, comment_cut);
    if (!next || c.state == S::kTag) return next;
  }
  const std::string_view s = lit.text;
  const std::string_view tag = EndTagOf(c.element);
  const std::size_t e = FindEndTag(s, tag, i);
  const std::string_view body = s.substr(i, e == std::string_view::npos ? s.size() - i : e - i);
  // Scripts of every type share the tokenizer's reading of "<!--".
  const bool script = c.state == S::kScript || c.state == S::kScriptText;
  if (script) {
    if (const std::size_t open = body.find(kCommentOpen); open != std::string_view::npos) {
      lit.failed_at = i + open;
      return Fail(std::string(kCommentInScript));
    }
  }
  if (c.state == S::kScript) {
    std::u32string text;
    DecodeUTF8(body, text);
    std::size_t at = 0;
    auto next = ScanJS(c, text, at);
    if (!next) {
      lit.failed_at = AfterLines(s, i, LinesBefore(text, at));
      return Fail(next.error());
    }
    c = *next;
  }
  lit.out.append(body);
  if (e != std::string_view::npos) {
    c = Context{};
    return e;  // HTML text reads the end tag
  }
  c.end_tag = static_cast<std::uint8_t>(tag_cut > 0 ? tag_cut : Cut(body, tag));
  c.comment_open = static_cast<std::uint8_t>(comment_cut > 0 ? comment_cut
                                             : script        ? Cut(body, kCommentOpen)
                                                             : 0);
  c.markup_cut = false;
  return s.size();
}

}  // namespace platform::tmpl::detail
