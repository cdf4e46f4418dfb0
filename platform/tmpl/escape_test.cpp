// Contextual escaping: what a value becomes in each HTML context, and the templates that are
// refused at load time.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "platform/tmpl/engine.h"
#include "platform/tmpl/escape.h"

namespace platform::tmpl {
namespace {

// Loads `text` as template "t" and renders it with `data`.
std::string RenderOne(const std::string& text, const Value& data) {
  Engine engine("", ".html");
  auto st = engine.LoadTexts({{"t", text}});
  // Expectations rather than assertions: an ASSERT macro returns without a value and so does not
  // compile in a function that returns a string. A failed load is recorded here with the engine's
  // message, the render below still runs, and the caller gets whatever is in `out`.
  EXPECT_TRUE(st) << (st ? "" : st.error().Text());
  std::string out;
  auto r = engine.Render(out, "t", data, "");
  EXPECT_TRUE(r) << (r ? "" : r.error().Text());
  return out;
}

// One row: a whole template, the value that is its dot, and the complete expected output, static
// markup included. Plain literals such as 42 or "<" convert to Value on their own, while trusted
// HTML has to be asked for with Value::HTML.
struct Case {
  std::string tmpl;
  Value data;
  std::string want;
};

// Every row runs even after one fails, since the comparison does not stop the loop. The trace
// names the row's template and value, without which a failure would show only the two outputs.
void RunTable(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tmpl + " with " + c.data.Print());
    EXPECT_EQ(RenderOne(c.tmpl, c.data), c.want);
  }
}

// Holds each of the five printable characters that HTML text escaping replaces: < > ' & and the
// double quote. The "=" and the blank are there to show that they stay as they are outside
// unquoted attributes.
const std::string kEvil = "<a href='x'>&\"";

// Values in element text. Null writes nothing rather than a word for it, trusted HTML is copied,
// and in "a < b" the static "<" before a blank opens no tag, so the action after it is still in
// text and its value becomes &lt;.
TEST(EscapeTest, Text) {
  RunTable({
      {"{{.}}", kEvil, "&lt;a href=&#39;x&#39;&gt;&amp;&#34;"},
      {"<p>{{.}}</p>", Value::HTML("<b>ok</b>"), "<p><b>ok</b></p>"},
      {"{{.}}", 42, "42"},
      {"{{.}}", Value(), ""},
      {"a < b {{.}}", "<", "a < b &lt;"},
      {"<!DOCTYPE html><p>{{.}}</p>", "&", "<!DOCTYPE html><p>&amp;</p>"},
      {"<br/>{{.}}", "<", "<br/>&lt;"},
  });
}

TEST(EscapeTest, LongTextsAcrossBlockBoundaries) {
  // The escaper scans blocks of bytes; put special bytes at every position around the block
  // edges and compare with a byte-by-byte reference.
  auto reference = [](std::string_view in) {
    std::string out;
    for (char c : in) {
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
        // A NUL byte is replaced by U+FFFD, the replacement character, which takes three bytes in
        // UTF-8. The result is therefore longer than the input here too, as it is for the
        // entities.
        case '\0':
          out += "\xEF\xBF\xBD";
          break;
        default:
          out += c;
      }
    }
    return out;
  };
  // The explicit length keeps the NUL as the sixth character; built from the literal alone, the
  // string would end before it.
  const std::string specials("<>&'\"\0", 6);
  // Lengths just under, at and just over 16 and 32 bytes, with a single byte and 47 as the cases
  // of a very short text and a long tail after the last full block.
  for (std::size_t len : {1u, 15u, 16u, 17u, 31u, 32u, 33u, 47u}) {
    for (std::size_t pos = 0; pos < len; ++pos) {
      std::string text(len, 'x');
      text[pos] = specials[pos % specials.size()];
      // A second special byte walks back from the end at half the speed, so the two meet at
      // varying distances. For len 17 and pos 4, byte 4 is a double quote and byte 14 is a NUL.
      // Where both land on one byte the later write wins: for len 1 the text is ">", not "<".
      text[len - 1 - pos / 2] = specials[(pos + 1) % specials.size()];
      SCOPED_TRACE(std::to_string(len) + "/" + std::to_string(pos));
      EXPECT_EQ(RenderOne("{{.}}", text), reference(text));
    }
  }
}

// The last row follows one trusted value through two contexts: inside the textarea it is escaped,
// and after the end tag it is copied again. The end tag is matched whatever its case, as
// <TEXTAREA> is closed by </textarea>.
TEST(EscapeTest, RCDATA) {
  RunTable({
      {"<title>{{.}}</title>", "</title><script>", "<title>&lt;/title&gt;&lt;script&gt;</title>"},
      // Trusted HTML is not trusted inside RCDATA: it is shown, not parsed.
      {"<title>{{.}}</title>", Value::HTML("<b>x</b>"), "<title>&lt;b&gt;x&lt;/b&gt;</title>"},
      {"<TEXTAREA name=x>{{.}}</textarea>{{.}}", Value::HTML("<i>"),
       "<TEXTAREA name=x>&lt;i&gt;</textarea><i>"},
  });
}

// Both kinds of quote are replaced whichever one delimits the value, so the escaper need not know
// the delimiter. The last row also checks that the context goes back to text after the tag closes.
TEST(EscapeTest, QuotedAttributes) {
  RunTable({
      {"<p title=\"{{.}}\">", "\"><script>", "<p title=\"&#34;&gt;&lt;script&gt;\">"},
      {"<p title='{{.}}'>", "' onmouseover='x", "<p title='&#39; onmouseover=&#39;x'>"},
      {"<p title=\"{{.}}\">", Value::HTML("<b>"), "<p title=\"&lt;b&gt;\">"},
      {"<input value=\"{{.}}\" checked>{{.}}", "a&b", "<input value=\"a&amp;b\" checked>a&amp;b"},
  });
}

// Without quotes a blank would end the value and let the rest be read as new attributes, so blanks
// become decimal references: a space is &#32;, a tab &#9;, a newline &#10;. The last row has the
// action after a static "x", where " onclick=alert(1)" must stay part of the class.
TEST(EscapeTest, UnquotedAttributes) {
  RunTable({
      {"<p title={{.}}>", "a b=c", "<p title=a&#32;b&#61;c>"},
      {"<p title={{.}}>", "`x'\"<>\t\n", "<p title=&#96;x&#39;&#34;&lt;&gt;&#9;&#10;>"},
      {"<p class=x{{.}} id=y>", " onclick=alert(1)", "<p class=x&#32;onclick&#61;alert(1) id=y>"},
  });
}

TEST(EscapeTest, URLStartSchemes) {
  struct Scheme {
    std::string url;
    std::string want;
  };
  // A refused URL is replaced as a whole by "#ZgotmplZ", a fragment that leads nowhere else. http,
  // https and mailto pass in either case; a colon after a "/" belongs to the path, so
  // "relative/path:with-colon" passes as well. Leading blanks, control bytes, and a tab or newline
  // inside the scheme must not hide it, because browsers drop them before reading the URL.
  const std::vector<Scheme> schemes = {
      {"http://example.com/a?b=c", "http://example.com/a?b=c"},
      {"HTTPS://example.com/", "HTTPS://example.com/"},
      {"mailto:me@example.com", "mailto:me@example.com"},
      {"/article/first", "/article/first"},
      {"relative/path:with-colon", "relative/path:with-colon"},
      {"javascript:alert(1)", "#ZgotmplZ"},
      {"JavaScript:alert(1)", "#ZgotmplZ"},
      {"  javascript:alert(1)", "#ZgotmplZ"},
      {"\x01javascript:alert(1)", "#ZgotmplZ"},
      {"java\tscript:alert(1)", "#ZgotmplZ"},
      {"java\nscript:alert(1)", "#ZgotmplZ"},
      {"data:text/html,<script>", "#ZgotmplZ"},
      {"vbscript:msgbox", "#ZgotmplZ"},
      {"ftp://example.com", "#ZgotmplZ"},
  };
  for (const auto& s : schemes) {
    SCOPED_TRACE(s.url);
    EXPECT_EQ(RenderOne("<a href=\"{{.}}\">", s.url), "<a href=\"" + s.want + "\">");
    // Unquoted, "=" becomes an entity too (the browser decodes it back).
    std::string unquoted;
    // Among the wanted URLs "=" is the one character that unquoted escaping changes, so replacing
    // it is enough to derive the second expectation: "?b=c" becomes "?b&#61;c". A new row with a
    // blank, "&" or a backtick in its result would need more here.
    for (char ch : s.want) unquoted += ch == '=' ? std::string("&#61;") : std::string(1, ch);
    EXPECT_EQ(RenderOne("<img src={{.}}>", s.url), "<img src=" + unquoted + ">");
  }
  // Every URL attribute name is filtered, whatever its case.
  for (const std::string attr :
       {"SRC", "action", "formaction", "poster", "cite", "data-url", "xuri", "lowsrc"}) {
    SCOPED_TRACE(attr);
    // The element name is made up, so the filter has to follow from the attribute's name alone.
    // "data-url" and "xuri" are not standard attributes either; they count as URLs by the "url" or
    // "uri" in them.
    EXPECT_EQ(RenderOne("<x " + attr + "=\"{{.}}\">", "javascript:x"),
              "<x " + attr + "=\"#ZgotmplZ\">");
  }
}

TEST(EscapeTest, URLPathAndQuery) {
  // The static text before the action decides the encoding. After "/a/", "%41" is a valid escape
  // and stays, while "%zz" is not and becomes "%25zz". After "?" or "#" even "&", "=" and "/" are
  // encoded, so that a value cannot add a parameter. In "{{.}}?q={{.}}" the same value goes
  // through both ways.
  RunTable({
      // In the path: valid escapes kept, the rest encoded; a scheme no longer matters.
      {"<a href=\"/a/{{.}}\">", "b c/%41%zz<>\"", "<a href=\"/a/b%20c/%41%25zz%3C%3E%22\">"},
      {"<a href=\"/a/{{.}}\">", "javascript:x", "<a href=\"/a/javascript:x\">"},
      {"<a href=\"/a/{{.}}\">", "статья", "<a href=\"/a/%D1%81%D1%82%D0%B0%D1%82%D1%8C%D1%8F\">"},
      // In the query and fragment the value is encoded fully.
      {"<a href=\"/s?q={{.}}\">", "a&b=c d/é", "<a href=\"/s?q=a%26b%3Dc%20d%2F%C3%A9\">"},
      {"<a href=\"/s#{{.}}\">", "x y", "<a href=\"/s#x%20y\">"},
      {"<a href=\"{{.}}?q={{.}}\">", "a b", "<a href=\"a%20b?q=a%20b\">"},
      // Quotes in an URL are encoded; in a single-quoted value too.
      {"<a href='/p/{{.}}'>", "x'y", "<a href='/p/x%27y'>"},
  });
}

TEST(EscapeTest, ScriptValuesAndStrings) {
  RunTable({
      {"<script>var x = {{.}};</script>", "</script><b>",
       "<script>var x = \"\\u003c\\/script\\u003e\\u003cb\\u003e\";</script>"},
      {"<script>var x = {{.}};</script>", 5, "<script>var x =  5 ;</script>"},
      {"<script>var x = {{.}};</script>", true, "<script>var x =  true ;</script>"},
      {"<script>var x = {{.}};</script>", Value(), "<script>var x =  null ;</script>"},
      {"<script>var x = {{.}};</script>", Value::List({1, "a"}),
       "<script>var x = [ 1 ,\"a\"];</script>"},
      {"<script>var x = {{.}};</script>", Value::Map({{"k\"", "v&"}}),
       "<script>var x = {\"k\\u0022\":\"v\\u0026\"};</script>"},
      {"<script>var x = {{.}};</script>", Value::HTML("<b>"),
       "<script>var x = \"\\u003cb\\u003e\";</script>"},
      {"<script>var x = \"{{.}}\";</script>", "\"; alert(1) //\n\xE2\x80\xA8",
       "<script>var x = \"\\u0022; alert(1) \\/\\/\\n\\u2028\";</script>"},
      {"<script>var x = '{{.}}';</script>", "'\\", "<script>var x = '\\u0027\\\\';</script>"},
      // After a value, "/" is a division; a string literal with "/" does not confuse it.
      {"<script>var x = {{.}} / 2; var s = \"a/b\"; var y = {{.}};</script>", 4,
       "<script>var x =  4  / 2; var s = \"a/b\"; var y =  4 ;</script>"},
      {"<script>// a </b> comment\n</script>{{.}}", "<",
       "<script>// a </b> comment\n</script>&lt;"},
      {"<SCRIPT>var s = '</p>';</Script>{{.}}", "<", "<SCRIPT>var s = '</p>';</Script>&lt;"},
  });
}

TEST(EscapeTest, EventAttributes) {
  RunTable({
      {"<button onclick=\"f({{.}})\">", "\"x\"&",
       "<button onclick=\"f(&#34;\\u0022x\\u0022\\u0026&#34;)\">"},
      {"<button onclick=\"f('{{.}}')\">", "');alert(1);('",
       "<button onclick=\"f('\\u0027);alert(1);(\\u0027')\">"},
      {"<button ONCLICK={{.}}>", 7, "<button ONCLICK=&#32;7&#32;>"},
  });
}

TEST(EscapeTest, CommentsAreDropped) {
  RunTable({
      {"a<!-- secret -->b{{.}}", "<", "ab&lt;"},
      {"a{{/* a template comment */}}b", Value(), "ab"},
      {"<p>x</p><!-- one --><!-- two\n lines -->y", Value(), "<p>x</p>y"},
      {"<script>/* js comment */ var a = 1;</script>", Value(),
       "<script>/* js comment */ var a = 1;</script>"},
  });
}

TEST(EscapeTest, CalledTemplateIsEscapedForTheCallSite) {
  Engine engine("", ".html");
  // "part" has no context of its own: the same {{.}} is reached from element text, the start of a
  // URL and a script, and must come out three different ways from one loaded text.
  ASSERT_TRUE(engine.LoadTexts({
      {"part", "{{.}}"},
      {"page",
       "<p>{{template \"part\" .}}</p><a href=\"{{template \"part\" .}}\">"
       "<script>var v = {{template \"part\" .}};</script>"},
  }));
  std::string out;
  ASSERT_TRUE(engine.Render(out, "page", "javascript:<x>", ""));
  EXPECT_EQ(out,
            "<p>javascript:&lt;x&gt;</p><a href=\"#ZgotmplZ\">"
            "<script>var v = \"javascript:\\u003cx\\u003e\";</script>");
}

TEST(EscapeTest, LoadTimeErrors) {
  struct Bad {
    std::string tmpl;
    std::string error;  // a part of the message
  };
  // The first rows leave a construct open at the end of the template, and the next ones put an
  // action where no escaping would hold. In the "not clear whether" row the second action starts
  // the URL when the condition is false but follows other text when it is true, so no single
  // escaper fits.
  const std::vector<Bad> cases = {
      {"<a href=\"{{.}}", "ends in a URL attribute value"},
      {"<p title=\"x\"", "ends in a tag"},
      {"<p", "ends in a tag"},
      {"<script>var a = 1;", "ends in a script element"},
      {"<!-- open", "ends in an HTML comment"},
      {"<title>x", "ends in RCDATA"},
      {"<p {{.}}>", "action in a tag"},
      {"<a{{.}}>", "action in a tag name"},
      {"<{{.}}>", "action in a tag name"},
      {"</{{.}}>", "action in a tag name"},
      {"<p data-{{.}}=1>", "action in an attribute name"},
      {"<p title {{.}}>", "action in a tag after an attribute name"},
      {"{{if .}}<a href=\"{{else}}<b>{{end}}\">", "branches end in different contexts"},
      {"{{range .}}<a href=\"{{end}}\">", "{{range}} body ends in a different context"},
      {"<a href=\"{{if .}}{{.}}{{end}}{{.}}\">", "not clear whether"},
      {"<script>var t = `a${ {{.}} }`;</script>", "inside ${...}"},
      {"<script>// {{.}}\n</script>", "comments"},
      {"<button onclick=\"/* {{.}} */\">", "comments"},
      {"<style>p { color: {{.}} }</style>", "action in a style element"},
      {"<p style=\"color: {{.}}\">", "CSS is not supported"},
      {"<img srcset=\"{{.}}\">", "srcset is not supported"},
      {"<!-- {{.}} -->", "action in an HTML comment"},
      {"<!-- {{if .}}x{{end}} -->", "action in an HTML comment"},
      {"<p title=\"{{embed}}\">", "embed in an attribute value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tmpl);
    Engine engine("", ".html");
    auto st = engine.LoadTexts({{"bad", "line one\n" + c.tmpl}});
    // An assertion, because the lines below read the error, which exists only after a failed load.
    // It also ends the whole test, so the rows after a template that loads by mistake are not
    // tried.
    ASSERT_FALSE(st);
    EXPECT_NE(st.error().Text().find(c.error), std::string::npos) << st.error().Text();
    // rfind with position 0 can match only at the very start, which makes this a prefix check.
    EXPECT_EQ(st.error().Text().rfind("template: bad:", 0), 0u) << st.error().Text();
    EXPECT_FALSE(engine.Has("bad"));
  }
}

TEST(EscapeTest, ErrorNamesTheLine) {
  Engine engine("", ".html");
  auto st = engine.LoadTexts({{"x", "a\nb\n<p {{.}}>"}});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text().rfind("template: x:3: action in a tag", 0), 0u) << st.error().Text();
}

// HTML escaping byte by byte, the plain definition the fast escaper must match.
std::string PlainEscapeHTML(std::string_view in) {
  std::string out;
  for (char c : in) {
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
      case '\0':
        out += "\xEF\xBF\xBD";
        break;
      default:
        out += c;
    }
  }
  return out;
}

TEST(EscapeTest, LongTextsWithManyReplacements) {
  // Long texts are escaped in pieces with room for the longest result of each: texts made of
  // nothing but replaced bytes, and mixtures, around the piece boundaries.
  std::vector<std::string> texts;
  // Sizes around 256 and 512 bytes, and one that spans many pieces. A text of "&" alone grows
  // fivefold, 256 bytes into 1280, which tests the room reserved for a piece.
  for (std::size_t len : {255u, 256u, 257u, 511u, 513u, 5000u}) {
    texts.emplace_back(len, '&');
    texts.emplace_back(len, '\0');
    std::string mixed;
    // The literal gives ten bytes to pick from: the nine written and its terminating NUL at index
    // 9. As 7 and 10 share no factor, i * 7 % 10 visits all ten before it repeats: 0, 7, 4, 1, 8,
    // 5, 2, 9, 6, 3. The two bytes of the Cyrillic letter end up apart, so broken UTF-8 must pass
    // through byte for byte too.
    for (std::size_t i = 0; i < len; ++i) mixed += "<a&\"'\0\xD0\xB9>"[i * 7 % 10];
    texts.push_back(mixed);
    std::string sparse(len, 'x');
    sparse[len / 2] = '"';
    sparse[len - 1] = '<';
    texts.push_back(sparse);
  }
  for (const auto& text : texts) {
    SCOPED_TRACE(std::to_string(text.size()) + " bytes from " + std::to_string(text[0]));
    EXPECT_EQ(RenderOne("{{.}}", text), PlainEscapeHTML(text));
    // The same trusted text is escaped in the attribute and copied in the element text, NUL bytes
    // included.
    EXPECT_EQ(RenderOne("<p title=\"{{.}}\">{{.}}", Value::HTML(text)),
              "<p title=\"" + PlainEscapeHTML(text) + "\">" + text);
    // Appended after text already in the output.
    EXPECT_EQ(RenderOne("<b>{{.}}</b>{{.}}", text),
              "<b>" + PlainEscapeHTML(text) + "</b>" + PlainEscapeHTML(text));
  }
}

// What an escaper makes of a value by its full definition: the two stages, never the shortcut
// for texts known at construction to need no escaping.
std::string FullEscape(const detail::Escaper& e, const Value& v) {
  using detail::Escaper;
  // The lead bits are handled on top of the plain result: the call below clears them, so the
  // recursion goes one level deep.
  if (e.lead != 0) {
    // The first character, when one of those the lead bits name, as a reference.
    Escaper plain = e;
    plain.lead = 0;
    std::string out = FullEscape(plain, v);
    const bool trusted = v.kind() == Value::Kind::kHTML && e.pre == Escaper::Pre::kNone &&
                         e.post == Escaper::Post::kText;
    if (out.empty() || trusted) return out;
    // The escaped text is tested, not the value: "<" has already become "&lt;" and starts with
    // "&", which no lead bit names.
    const char c = out[0];
    const bool letter = std::isalpha(static_cast<unsigned char>(c)) != 0;
    const bool name_end = std::string_view(" \t\n\f\r/>").find(c) != std::string::npos;
    const bool continues = ((e.lead & Escaper::kLeadSlash) && c == '/') ||
                           ((e.lead & Escaper::kLeadBang) && c == '!') ||
                           ((e.lead & Escaper::kLeadLetter) && letter) ||
                           ((e.lead & Escaper::kLeadNameEnd) && name_end) ||
                           ((e.lead & Escaper::kLeadDash) && c == '-');
    if (!continues) return out;
    char ref[16];
    std::snprintf(ref, sizeof ref, e.post == Escaper::Post::kRaw ? "\\u%04X" : "&#%d;", out[0]);
    return ref + out.substr(1);
  }
  const bool text = v.kind() == Value::Kind::kString || v.kind() == Value::Kind::kHTML;
  const std::string printed = text ? std::string(v.Text()) : v.Print();
  std::string pre;
  switch (e.pre) {
    case Escaper::Pre::kNone:
      if (v.kind() == Value::Kind::kHTML && e.post == Escaper::Post::kText) return printed;
      pre = printed;
      break;
    case Escaper::Pre::kURLStart:
      if (detail::SafeURLScheme(printed)) {
        detail::NormalizeURL(pre, printed);
      } else {
        pre = "#ZgotmplZ";
      }
      break;
    case Escaper::Pre::kURLScheme:
      detail::NormalizeURLNoScheme(pre, printed);
      break;
    case Escaper::Pre::kURLPath:
      detail::NormalizeURL(pre, printed);
      break;
    case Escaper::Pre::kURLQuery:
      detail::EscapeURLQuery(pre, printed);
      break;
    case Escaper::Pre::kJSValue:
      // The value itself is passed, not its printed text, as quoting depends on the kind: 42 stays
      // a number and "42" becomes a string.
      detail::EscapeJSValue(pre, v);
      break;
    case Escaper::Pre::kJSString:
      detail::EscapeJSString(pre, printed);
      break;
    case Escaper::Pre::kJSTemplate:
      detail::EscapeJSTemplate(pre, printed);
      break;
    case Escaper::Pre::kJSRegexp:
      detail::EscapeJSRegexp(pre, printed);
      // An empty pattern would leave "//", which starts a comment; "(?:)" is a pattern that
      // matches the empty text. Inside a class the same four characters would become members of
      // it, so the next case leaves an empty result alone.
      if (pre.empty()) pre = "(?:)";
      break;
    case Escaper::Pre::kJSRegexpClass:
      detail::EscapeJSRegexp(pre, printed);
      break;
  }
  std::string out;
  switch (e.post) {
    case Escaper::Post::kRaw:
      return pre;
    case Escaper::Post::kAttrUnquoted:
      detail::EscapeAttrUnquoted(out, pre);
      return out;
    case Escaper::Post::kAttrUnquotedFirst:
      detail::EscapeAttrUnquoted(out, pre);
      // After "title=" with nothing written, the HTML parser would skip the blank and take the
      // next attribute as the value: in "title= id=y" the title would be "id=y".
      return out.empty() ? "ZgotmplZ" : out;
    default:
      return PlainEscapeHTML(pre);
  }
}

TEST(EscapeTest, ShortcutsMatchTheFullEscapers) {
  using detail::Escaper;
  const std::vector<std::string> texts = {
      "",
      "plain",
      "Заголовок статьи",
      "a b",
      "<",
      "a&b",
      "&amp;",
      "don't",
      "\"q\"",
      "x=y",
      "`tick`",
      std::string("nul\0byte", 8),
      "\xE2\x80\xA8",
      "/article/first-1",
      "article-1.jpg",
      "http://example.com/a?b=c&d=e#f",
      "HTTPS://x/",
      "mailto:me@example.com",
      "javascript:alert(1)",
      " javascript:x",
      "java\tscript:x",
      "data:text/html,x",
      "ftp://x",
      "relative:colon",
      "javascript:x",
      "%41%zz%",
      "/a/b%20c",
      "a\tb\nc",
      "~-._!$*+,;@[]",
      "?q=1",
      "v2.1_a-b~",
      "42",
      "#frag",
  };
  // Each text goes in as a plain string, as trusted HTML, and as a string converted by AsHTML,
  // since the shortcuts choose by kind and by what was found out at construction.
  std::vector<Value> values;
  for (const auto& t : texts) {
    values.emplace_back(t);
    values.push_back(Value::HTML(t));
    values.push_back(Value(t).AsHTML());
  }
  for (Value v :
       {Value(), Value(true), Value(false), Value(0), Value(-42),
        Value(std::numeric_limits<std::int64_t>::min()), Value::List({"a&", 1}),
        Value::Map({{"k", "<v>"}}), Value::Record({{"A", "x y"}}), Value(platform::time::Time())}) {
    values.push_back(v);
    values.push_back(v.AsHTML());
  }
  // All the Pre stages, and below all the Post stages, are listed by hand: a new enumerator is not
  // covered until it is added here and given a case in FullEscape.
  const Escaper::Pre pres[] = {Escaper::Pre::kNone,      Escaper::Pre::kURLStart,
                               Escaper::Pre::kURLScheme, Escaper::Pre::kURLPath,
                               Escaper::Pre::kURLQuery,  Escaper::Pre::kJSValue,
                               Escaper::Pre::kJSString,  Escaper::Pre::kJSTemplate,
                               Escaper::Pre::kJSRegexp,  Escaper::Pre::kJSRegexpClass};
  const Escaper::Post posts[] = {Escaper::Post::kText, Escaper::Post::kHTML,
                                 Escaper::Post::kAttrUnquoted, Escaper::Post::kAttrUnquotedFirst,
                                 Escaper::Post::kRaw};
  for (const Value& v : values) {
    for (auto pre : pres) {
      for (auto post : posts) {
        // No lead, each bit alone, two together (3 is slash and bang) and all five (31). The
        // shortcuts apply at 0 alone; the other numbers check that Apply hands the value on.
        for (std::uint8_t lead : {0, 1, 2, 4, 8, 16, 3, 31}) {
          const Escaper e{pre, post, lead};
          SCOPED_TRACE(std::string(Value::KindName(v.kind())) + " " + v.Print() + " pre " +
                       std::to_string(static_cast<int>(pre)) + " post " +
                       std::to_string(static_cast<int>(post)) + " lead " + std::to_string(lead));
          // The text already present shows that both functions append, and that the lead check
          // looks at the value's first character rather than the output's.
          std::string got = "before|", full = "before|";
          detail::Apply(got, e, v);
          detail::ApplyFull(full, e, v);
          EXPECT_EQ(got, "before|" + FullEscape(e, v));
          EXPECT_EQ(full, got);
          // The view a run copies, where there is one, is the same text.
          std::string_view view;
          char scratch[24];
          // False is a normal answer and checks nothing. Where there is a view, it may point into
          // `scratch` or into the value, so it is copied to a string while both are alive.
          if (detail::ApplyView(e, v, view, scratch)) {
            EXPECT_EQ("before|" + std::string(view), got);
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace platform::tmpl
