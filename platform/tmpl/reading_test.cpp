// Templates read as a browser reads them: character references in attribute values, URLs
// that start after blanks, refresh URLs, end tags put together across an action, empty
// unquoted values, templates a browser would read otherwise (refused), JavaScript strings,
// template literals and regular expressions, and scripts that hold text. Each case is a
// template, the value of dot, and the output or kRefused. tests/browser/escaping.test.js runs
// the script and URL cases in Chromium.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/log/log.h"
#include "platform/tmpl/engine.h"

namespace platform::tmpl {
namespace {

const std::string kRefused = "<refused>";

struct Case {
  std::string tmpl;
  Value value;
  std::string want;  // the output, or kRefused: the template does not load
};

void RunTable(const std::vector<Case>& cases) {
  platform::log::SetSink([](std::string_view) {});  // the load warnings are expected
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tmpl + " with " + c.value.Print());
    Engine engine("", ".html");
    auto st = engine.LoadTexts({{"t", "first line\n" + c.tmpl}});
    if (c.want == kRefused) {
      ASSERT_FALSE(st) << "loaded";
      // The error names the template and the line.
      EXPECT_EQ(st.error().Text().rfind("template: t:2: ", 0), 0u) << st.error().Text();
      continue;
    }
    ASSERT_TRUE(st) << st.error().Text();
    std::string out;
    auto r = engine.Render(out, "t", c.value, "");
    ASSERT_TRUE(r) << r.error().Text();
    EXPECT_EQ(out, "first line\n" + c.want);
  }
  platform::log::SetSink({});
}

TEST(ReadingTest, AttributeValuesAreReadDecoded) {
  const std::string run = "+alert(1)+";
  RunTable({
      // The action is inside a JS string once "&quot;" is decoded: string escapes, no quotes.
      {"<button onclick='alert(&quot;{{.}}&quot;)'>", run,
       "<button onclick='alert(&quot;+alert(1)+&quot;)'>"},
      {"<button onclick=\"f(&#34;{{.}}&#34;)\">", "\"x",
       "<button onclick=\"f(&#34;\\u0022x&#34;)\">"},
      {"<button onclick=\"f(&#x22;{{.}}&#X22;)\">", run,
       "<button onclick=\"f(&#x22;+alert(1)+&#X22;)\">"},
      {"<button onclick=\"f(&apos;{{.}}&apos;)\">", "'",
       "<button onclick=\"f(&apos;\\u0027&apos;)\">"},
      // Without ";": "&quot" and "&#34" followed by a blank are decoded too.
      {"<button onclick=\"f(&quot {{.}}&quot)\">", run,
       "<button onclick=\"f(&quot +alert(1)+&quot)\">"},
      {"<button onclick=\"f(&#34 {{.}}&#34)\">", run,
       "<button onclick=\"f(&#34 +alert(1)+&#34)\">"},
      // ... but a name without ";" that a letter follows stays text: the string goes on.
      {"<p onclick='x=\"&quotx\"; y={{.}}'>", "v", "<p onclick='x=\"&quotx\"; y=&#34;v&#34;'>"},
      // A decoded "/" leaves the URL's path open; a decoded "?" starts its query.
      {"<a href=\"&#47;{{.}}\">", "x/y", "<a href=\"&#47;x/y\">"},
      {"<a href=\"/s&quest;q={{.}}\">", "x/y", "<a href=\"/s&quest;q=x%2Fy\">"},
      // A blank that a script skips keeps what came before it.
      {"<p onclick=\"x = a&nbsp;/ {{.}}\">", 2, "<p onclick=\"x = a&nbsp;/  2 \">"},
      // A name this engine does not know might be any character: a "/" after it is refused.
      {"<p onclick=\"x = b&alpha; / {{.}}\">", 2, kRefused},
      // A reference cut by an action or a control structure decodes by what the value holds.
      {"<button onclick=\"f('&{{.}}')\">", "apos;", kRefused},
      {"<button onclick=\"f(&#3{{.}})\">", "4", kRefused},
      {"<a href=\"/a?b=1&amp{{.}}\">", "x", kRefused},
      {"<button onclick=\"x='&{{if .}}apos;{{end}}'\">", true, kRefused},
      // Where nothing reads the value as a URL or a script, a cut reference is only text.
      {"<p title=\"&{{.}}\">&{{.}}", "lt;", "<p title=\"&lt;\">&lt;"},
  });
}

TEST(ReadingTest, URLsStartAfterBlanksAndControls) {
  const std::string js = "javascript:alert(1)";
  RunTable({
      // Browsers strip blanks and control characters before the scheme: still the start.
      {"<a href=\" {{.}}\">", js, "<a href=\" #ZgotmplZ\">"},
      {"<a href=\"&#32;{{.}}\">", js, "<a href=\"&#32;#ZgotmplZ\">"},
      {"<a href=\"\t\n{{.}}\">", js, "<a href=\"\t\n#ZgotmplZ\">"},
      {"<a href=\"&Tab;&NewLine;&#1;{{.}}\">", js, "<a href=\"&Tab;&NewLine;&#1;#ZgotmplZ\">"},
      {"<a href=\"\x01\x1f{{.}}\">", js, "<a href=\"\x01\x1f#ZgotmplZ\">"},
      {"<img src= \"  {{.}}\">", "/a b", "<img src= \"  /a%20b\">"},
      // A scheme put together from the template's text and a value, or from two values: the
      // value's ":" is encoded, so the URL stays a relative one.
      {"<a href=\"java{{.}}\">", "script:alert(1)", "<a href=\"javascript%3Aalert%281%29\">"},
      {"<a href=\"&#106;{{.}}\">", "avascript:x", "<a href=\"&#106;avascript%3Ax\">"},
      {"<a href=\"{{.a}}{{.b}}\">", Value::Map({{"a", "java"}, {"b", "script:alert(1)"}}),
       "<a href=\"javascript%3Aalert%281%29\">"},
      {"<a href=\"{{.a}}{{.b}}\">", Value::Map({{"a", "/x"}, {"b", "/y:z?q=1:2"}}),
       "<a href=\"/x/y:z?q=1:2\">"},
      {"<a href=\"http{{.}}\">", "s://example.com/", "<a href=\"https%3A//example.com/\">"},
      // After a "/" or a character no scheme holds, a ":" is part of the path.
      {"<a href=\"{{.a}}/{{.b}}\">", Value::Map({{"a", "java"}, {"b", "x:y"}}),
       "<a href=\"java/x:y\">"},
      {"<a href=\"1{{.}}\">", "a:b", "<a href=\"1a:b\">"},
      {"<a href=\"mailto:{{.}}\">", "me@example.com", "<a href=\"mailto:me@example.com\">"},
  });
}

TEST(ReadingTest, RefreshURLs) {
  const std::string js = "javascript:alert(1)";
  const std::string meta = "<meta http-equiv=\"refresh\" content=";
  RunTable({
      // The part after "url=" (or after the delay) is a URL with the URL rules.
      {meta + "\"0;url={{.}}\">", js, meta + "\"0;url=#ZgotmplZ\">"},
      {meta + "\"0;url={{.}}\">", "/next page?a=1", meta + "\"0;url=/next%20page?a=1\">"},
      {meta + "'5, URL = \"{{.}}\"'>", js, meta + "'5, URL = \"#ZgotmplZ\"'>"},
      {meta + "\"0; {{.}}\">", js, meta + "\"0; #ZgotmplZ\">"},
      {meta + "\"0 {{.}}\">", js, meta + "\"0 #ZgotmplZ\">"},
      {meta + "\"0;url=/s?q={{.}}\">", "a b&c", meta + "\"0;url=/s?q=a%20b%26c\">"},
      {meta + "\"0;url=java{{.}}\">", "script:x", meta + "\"0;url=javascript%3Ax\">"},
      // Attributes in any letter case, the value decoded, http-equiv read trimmed.
      {"<META HTTP-EQUIV=' Refresh ' CONTENT=\"0&#59;url&#61;{{.}}\">", js,
       "<META HTTP-EQUIV=' Refresh ' CONTENT=\"0&#59;url&#61;#ZgotmplZ\">"},
      // The delay is the template's.
      {meta + "\"{{.}}\">", "0;url=/x", kRefused},
      {meta + "\"1{{.}}\">", "0", kRefused},
      // http-equiv decides how content reads: written whole, and before a content with an
      // action.
      {"<meta content=\"0;url={{.}}\" http-equiv=\"refresh\">", js, kRefused},
      {"<meta http-equiv=\"{{.}}\" content=\"0;url=/x\">", "refresh", kRefused},
      {"<meta http-equiv=\"re{{if .}}fresh{{end}}\">", true, kRefused},
      // Other metas, and other content, are ordinary values.
      {"<meta name=\"description\" content=\"{{.}}\">", "0;url=javascript:x",
       "<meta name=\"description\" content=\"0;url=javascript:x\">"},
      {"<meta content=\"{{.}}\" http-equiv=\"content-type\">", "text/html",
       "<meta content=\"text/html\" http-equiv=\"content-type\">"},
      {meta + "\"x {{.}}\">", js, meta + "\"x javascript:alert(1)\">"},
      {"<p content=\"0;url={{.}}\">", js, "<p content=\"0;url=javascript:alert(1)\">"},
  });
}

TEST(ReadingTest, EndTagsPutTogetherAcrossAnAction) {
  const Value trusted = Value::HTML("<b>");
  RunTable({
      // A value cannot complete an end tag that the template began: its first character, if
      // it could, is written as a reference.
      {"<textarea><{{.}}</textarea>", "/textarea ", "<textarea><&#47;textarea </textarea>"},
      {"<title></ti{{.}}</title>", "tle x", "<title></ti&#116;le x</title>"},
      {"<TITLE></TITLE{{.}}</title>", " x", "<TITLE></TITLE&#32;x</title>"},
      {"<textarea>a<{{.}}</textarea>", "b", "<textarea>a<b</textarea>"},
      {"<script>var s = \"</scr{{.}}\";</script>", "ipt x",
       "<script>var s = \"</scr\\u0069pt x\";</script>"},
      {"<script>var s = \"</script{{.}}\";</script>", " x",
       "<script>var s = \"</script\\u0020x\";</script>"},
      {"<script>var s = '<!{{.}}';</script>", "--", "<script>var s = '<!\\u002D-';</script>"},
      {"<script>var s = \"<{{.}}\";</script>", "/script>",
       "<script>var s = \"<\\/script\\u003e\";</script>"},
      {"<script>if (a <{{.}}) f();</script>", 5, "<script>if (a < 5 ) f();</script>"},
      // The value may be empty: text after it that would complete the tag is refused.
      {"<title></ti{{.}}tle>", "", kRefused},
      {"<script>var s = '<!{{.}}--';</script>", "", kRefused},
      // Text after a control structure completes an end tag as a browser completes it.
      {"<title>a<{{if .}}/title>{{else}}/title>{{end}}{{.}}", trusted, "<title>a</title><b>"},
      // An end tag ends only where its name ends: "</textareax" is text.
      {"<textarea>a</textareax>{{.}}</textarea>", trusted,
       "<textarea>a</textareax>&lt;b&gt;</textarea>"},
      {"<script>var s = \"</scriptx>\"; var t = {{.}};</script>", "x",
       "<script>var s = \"</scriptx>\"; var t = \"x\";</script>"},
      // "<!--" in a script changes where browsers end it.
      {"<script>var a = \"<!--\"; var b = {{.}};</script>", 1, kRefused},
      {"<script>var a = 1 <{{if .}}!--{{end}};</script>", true, kRefused},
  });
}

TEST(ReadingTest, EmptyUnquotedValues) {
  RunTable({
      // Empty, "value= checked" would give value the text "checked".
      {"<input value={{.}} checked>", "", "<input value=ZgotmplZ checked>"},
      {"<input value= {{.}}>", Value(), "<input value= ZgotmplZ>"},
      {"<a href={{.}} id=x>", "", "<a href=ZgotmplZ id=x>"},
      {"<input value={{.}} checked>", "a b", "<input value=a&#32;b checked>"},
      // Only the value's start: after text, or in quotes, an empty value is harmless.
      {"<input value=x{{.}} checked>", "", "<input value=x checked>"},
      {"<input value=\"{{.}}\" checked>", "", "<input value=\"\" checked>"},
      {"<input value={{.a}}{{.b}}>", Value::Map({{"a", ""}, {"b", "y"}}),
       "<input value=ZgotmplZy>"},
  });
}

TEST(ReadingTest, TemplatesABrowserReadsOtherwiseAreRefused) {
  RunTable({
      // A backslash right before an action would escape the value's first character.
      {"<script>var s = \"\\{{.}}\";</script>", "\"; alert(1); //", kRefused},
      {"<button onclick=\"f('\\{{.}}')\">", "x", kRefused},
      {"<script>var s = \"a\\{{if .}}\";{{end}}\";</script>", true, kRefused},
      // An escaped backslash is no escape; a backslash the literal ends with escapes what the
      // next literal starts with.
      {"<script>var s = '\\\\{{.}}';</script>", "x", "<script>var s = '\\\\x';</script>"},
      {"<script>var s = 'a\\{{if .}}'{{else}}'{{end}}'; var t = {{.}};</script>", true,
       "<script>var s = 'a\\''; var t =  true ;</script>"},
      // "=" in an unquoted value before an action.
      {"<input value= 1+1={{.}}>", 2, kRefused},
      {"<a href=/s?q={{.}}>", "x", kRefused},
      {"<input value=a=b title={{.}}>", "x", "<input value=a=b title=x>"},
      // "<" or "=" where an attribute name is expected.
      {"<a={{.}}>", "x", kRefused},
      {"<form na<e=\"{{.}}\">", "x", kRefused},
      {"<p =x title=\"{{.}}\">", "x", kRefused},
      {"<p title=\"a\" <b>{{.}}", "x", kRefused},
      // A tag's name runs to a blank, "/" or ">"; declarations run to ">".
      {"<a=b>{{.}}", "<", "<a=b>&lt;"},
      {"<script=x>{{.}}</script=x>", "<", "<script=x>&lt;</script=x>"},
      {"<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\">{{.}}", "<",
       "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\">&lt;"},
      {"<?xml version=\"1.0\"?>{{.}}", "<", "<?xml version=\"1.0\"?>&lt;"},
      {"<!DOCTYPE {{.}}>", "html", kRefused},
      {"</ {{.}}>", "x", kRefused},
  });
}

TEST(ReadingTest, JavaScriptReadClosely) {
  RunTable({
      // After a member's name (even one named like a keyword), ")", "]", a number or a
      // postfix "++", "/" divides.
      {"<script>var p = x.yield / 100 * {{.}};</script>", 5,
       "<script>var p = x.yield / 100 *  5 ;</script>"},
      {"<script>var p = a . return / 2, q = {{.}};</script>", 5,
       "<script>var p = a . return / 2, q =  5 ;</script>"},
      {"<script>var q = (a + b) / {{.}} + arr[0] / 2 + 10 / i++ / {{.}};</script>", 5,
       "<script>var q = (a + b) /  5  + arr[0] / 2 + 10 / i++ /  5 ;</script>"},
      // After a keyword that an operand follows, "/" starts a regular expression.
      {"<script>x = typeof /{{.}}/;</script>", "a", "<script>x = typeof /a/;</script>"},
      // In a regular expression everything but letters and digits is escaped; an empty one
      // is "(?:)", not a comment.
      {"<script>if (/^{{.}}$/.test(s)) f();</script>", "a.b*(c)/\n",
       "<script>if (/^a\\u002Eb\\u002A\\u0028c\\u0029\\u002F\\u000A$/.test(s)) f();</script>"},
      {"<script>var r = /{{.}}/;</script>", "", "<script>var r = /(?:)/;</script>"},
      {"<script>var r = /[{{.}}]/g;</script>", "a-z]",
       "<script>var r = /[a\\u002Dz\\u005D]/g;</script>"},
      {"<script>var r = /[{{.}}]/g;</script>", "", "<script>var r = /[]/g;</script>"},
      {"<button onclick=\"f(/x{{.}}/)\">", "'\"", "<button onclick=\"f(/x\\u0027\\u0022/)\">"},
      // In a template literal's text, ` $ { } and \ are escaped as well.
      {"<script>var t = `Hi, {{.}}!`;</script>", "${pwn()}`\\",
       "<script>var t = `Hi, \\u0024\\u007Bpwn()\\u007D\\u0060\\u005C!`;</script>"},
      {"<script>var t = `a${b + `c${d}`}e{{.}}`;</script>", "<",
       "<script>var t = `a${b + `c${d}`}e\\u003c`;</script>"},
      {"<script>var t = `a${ {x: 1}.x }{{.}}`;</script>", "$",
       "<script>var t = `a${ {x: 1}.x }\\u0024`;</script>"},
      {"<script>var t = `a${{if .}}{b}{{else}}{c}{{end}}{{.}}`;</script>", true,
       "<script>var t = `a${b}true`;</script>"},
      // Inside ${...} a value stays refused, as do values in comments.
      {"<script>var t = `${ {{.}} }`;</script>", 1, kRefused},
      {"<script>var t = `${ `${ {{.}} }` }`;</script>", 1, kRefused},
      {"<script>var t = `${ `${ `${ `${ `${ x }` }` }` }` }`;</script>", 1, kRefused},
      // Comments end at every line terminator; "<!--", and "-->" at a line's start, are
      // comments too.
      {"<script>// note\xE2\x80\xA8var x = {{.}};</script>", 1,
       "<script>// note\xE2\x80\xA8var x =  1 ;</script>"},
      {"<script>// note\rvar x = {{.}};</script>", 1, "<script>// note\rvar x =  1 ;</script>"},
      {"<script>\n  --> it's\nvar x = {{.}};</script>", "a",
       "<script>\n  --> it's\nvar x = \"a\";</script>"},
      {"<script>while (x-->0) y = {{.}};</script>", 1, "<script>while (x-->0) y =  1 ;</script>"},
      {"<button onclick=\"<!-- it's&#10;f({{.}})\">", 1,
       "<button onclick=\"<!-- it's&#10;f( 1 )\">"},
      {"<script>{{if .}}x = 1;{{end}}--> {{.}}</script>", true, kRefused},
  });
}

TEST(ReadingTest, ScriptsThatHoldText) {
  const std::string v = "<b>\"x\"</b>";
  RunTable({
      // A template for the page's scripts: its values are HTML-escaped like element text.
      {"<script type=\"text/template\"><p title=\"{{.}}\">{{.}}</p></script>", v,
       "<script type=\"text/template\"><p title=\"&lt;b&gt;&#34;x&#34;&lt;/b&gt;\">"
       "&lt;b&gt;&#34;x&#34;&lt;/b&gt;</p></script>"},
      {"<script type='text/x-handlebars' id=t>{{.}}</script>", Value::HTML("<i>"),
       "<script type='text/x-handlebars' id=t><i></script>"},
      {"<SCRIPT TYPE=\" Text/Template \">{{.}}</SCRIPT>", "<",
       "<SCRIPT TYPE=\" Text/Template \">&lt;</SCRIPT>"},
      {"<script type=\"text&#47;html\">{{.}}</script>", "<",
       "<script type=\"text&#47;html\">&lt;</script>"},
      // Only the first type counts.
      {"<script type=\"text/template\" type=\"module\">{{.}}</script>", "<",
       "<script type=\"text/template\" type=\"module\">&lt;</script>"},
      // It ends at </script> like any script, and a value cannot complete that.
      {"<script type=\"text/template\"></scr{{.}}</script>{{.}}", "ipt x",
       "<script type=\"text/template\"></scr&#105;pt x</script>ipt x"},
      {"<script type=\"text/template\"><!-- {{.}} --></script>", "x", kRefused},
      // JSON and JavaScript types, and types some library runs as code, stay JavaScript.
      {"<script type=\"application/ld+json\">{\"name\": {{.}}}</script>", v,
       "<script type=\"application/ld+json\">{\"name\": "
       "\"\\u003cb\\u003e\\u0022x\\u0022\\u003c\\/b\\u003e\"}</script>"},
      {"<script type=\"application/json\">[{{.}}]</script>", 1,
       "<script type=\"application/json\">[ 1 ]</script>"},
      {"<script type=\"module\">var x = {{.}};</script>", "<",
       "<script type=\"module\">var x = \"\\u003c\";</script>"},
      {"<script type=\"text/javascript; charset=utf-8\">var x = {{.}};</script>", "<",
       "<script type=\"text/javascript; charset=utf-8\">var x = \"\\u003c\";</script>"},
      {"<script type=\"text/babel\">var x = {{.}};</script>", "<",
       "<script type=\"text/babel\">var x = \"\\u003c\";</script>"},
      {"<script type=\"{{.}}\">var x = {{.}};</script>", "text/template",
       "<script type=\"text/template\">var x = \"text\\/template\";</script>"},
  });
}

}  // namespace
}  // namespace platform::tmpl
