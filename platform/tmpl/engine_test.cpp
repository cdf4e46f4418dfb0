// The template language, built-in and registered functions, layouts, loading and concurrent
// rendering.

#include "platform/tmpl/engine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/log/log.h"

namespace platform::tmpl {
namespace {

using platform::error::Result;

// Captures the lines of the standard logger while alive.
class LogCapture {
 public:
  LogCapture() {
    platform::log::SetSink([this](std::string_view line) { lines_.emplace_back(line); });
  }
  ~LogCapture() { platform::log::SetSink({}); }
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  std::vector<std::string> lines_;
};

void AddSampleFuncs(Engine& e) {
  e.AddFunc("upper", [](std::span<const Value> args) -> Result<Value> {
    if (args.size() != 1) return platform::error::Fail("upper takes one text");
    std::string s(args[0].Text());
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return Value(s);
  });
  e.AddFunc("fail", [](std::span<const Value>) -> Result<Value> {
    return platform::error::Fail("it failed");
  });
  e.AddFunc("pair", [](std::span<const Value> args) -> Result<Value> {
    return Value(std::to_string(args.size()) + ":" + args[0].Print() + "," + args[1].Print());
  });
  e.AddFunc("html", [](std::span<const Value> args) -> Result<Value> { return args[0].AsHTML(); });
}

// Renders `text` as template "t"; the result or the error text prefixed with "ERR: ".
std::string RenderText(const std::string& text, const Value& data = Value()) {
  Engine engine("", ".html");
  AddSampleFuncs(engine);
  LogCapture quiet;
  if (auto st = engine.LoadTexts({{"t", text}}); !st) return "LOAD: " + st.error().Text();
  std::string out;
  if (auto st = engine.Render(out, "t", data, ""); !st) return "ERR: " + st.error().Text();
  return out;
}

struct Case {
  std::string tmpl;
  std::string want;
};

void RunTable(const std::vector<Case>& cases, const Value& data) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tmpl);
    EXPECT_EQ(RenderText(c.tmpl, data), c.want);
  }
}

Value Data() {
  using platform::time::Time;
  auto t = platform::time::ParseRFC3339("2024-03-01T00:30:05+03:00");
  return Value::Map({
      {"s", "abc"},
      {"ru", "абв"},
      {"n", 3},
      {"zero", 0},
      {"yes", true},
      {"no", false},
      {"list", Value::List({"a", "b", "c"})},
      {"empty", Value::List({})},
      {"m", Value::Map({{"b", 2}, {"a", 1}, {"ArticleForm.Title", "too long"}})},
      {"ids", Value::Map({{"5", true}})},
      {"rec", Value::Record({{"ID", 5}, {"Title", "x"}})},
      {"t", Value(*t)},
      {"zt", Value(Time())},
  });
}

TEST(LanguageTest, ValuesFieldsAndVariables) {
  RunTable(
      {
          {"{{.s}} {{.n}} {{.yes}} {{.rec.Title}} {{.m.a}}", "abc 3 true x 1"},
          {"[{{.missing}}][{{.missing.deeper}}]", "[][]"},
          {"{{.rec.Nope}}", "ERR: template: t:1: can't find field Nope in record"},
          {"{{.s.x}}", "ERR: template: t:1: can't evaluate field x in type string"},
          {"{{.t}}", "2024-03-01T00:30:05+03:00"},
          {"{{.t.Year}}-{{.t.Month}}-{{.t.Day}} {{.t.Hour}}:{{.t.Minute}}:{{.t.Second}}",
           "2024-3-1 0:30:5"},
          {"{{$x := .s}}{{$x}}{{$x = \"new\"}}{{$x}}", "abcnew"},
          {"{{$n := 0}}{{range .list}}{{$n = .}}{{end}}{{$n}}", "c"},
          {"{{range .list}}{{$.n}}{{end}}", "333"},
          // An assigned variable keeps the value, not the loop's changing index.
          {"{{$k := 9}}{{range $i, $v := .list}}{{$k = $i}}{{end}}{{$k}}", "2"},
          {"{{$k := \"\"}}{{range $key, $v := .m}}{{$k = $key}}{{end}}{{$k}}", "b"},
          // Each pass sets the loop's variables again, whatever the body assigned to them.
          {"{{range $i, $v := .list}}{{$i}}{{$v}}{{$i = 7}}{{$v = 0}}{{$i}}{{$v}},{{end}}",
           "0a70,1b70,2c70,"},
          {"{{with .rec}}{{$.s}}/{{.ID}}{{end}}", "abc/5"},
          {"{{\"lit\"}} {{`raw\\n`}} {{-7}} {{true}} {{nil}}|", "lit raw\\n -7 true |"},
          {"{{(index .list 1)}}{{(.rec).Title}}", "bx"},
          {"a  {{- .s -}}  b", "aabcb"},
          {"a {{- /* note */ -}} b", "ab"},
          {"{{.list}} {{.m}} {{.rec}}", "[a b c] map[ArticleForm.Title:too long a:1 b:2] {5 x}"},
      },
      Data());
}

TEST(LanguageTest, LongStretchesOfTextAndFields) {
  // Literal text and fields that follow each other are written together, in pieces of a
  // bounded number of fields; a field that needs escaping or a longer lookup, or fails, may
  // come anywhere in them.
  std::string tmpl, want;
  for (int i = 0; i < 60; ++i) {
    const int k = i % 6;
    tmpl += "<i title=\"" + std::to_string(i) + "\">";
    want += "<i title=\"" + std::to_string(i) + "\">";
    const char* fields[] = {"{{.s}}", "{{.n}}", "{{.m.a}}", "{{.ru}}", "{{.missing}}", "{{.yes}}"};
    const char* values[] = {"abc", "3", "1", "абв", "", "true"};
    tmpl += fields[k];
    want += values[k];
  }
  RunTable({{tmpl, want},
            {"<a href=\"/x/{{.s}}/{{.ru}}?q={{.s}}\">{{.list}}</a>",
             "<a href=\"/x/abc/%D0%B0%D0%B1%D0%B2?q=abc\">[a b c]</a>"},
            {tmpl + "{{.rec.Nope}}" + tmpl, "ERR: template: t:1: can't find field Nope in record"}},
           Data());
}

TEST(LanguageTest, LongFieldsInRunsGetTheRoomTheyNeed) {
  // A run checks the output's room once for its literals and short fields; a long field, or
  // one the escapers write, checks for itself and for the rest of the run. Fields of every
  // length, on either side of the bound, follow each other in runs and they are rendered
  // into strings of every starting room: nothing is lost or written past the room (the ASan
  // build shows the latter).
  // The longest is more than twice the room a cold render starts with, so the room grows to
  // fit it exactly and the fields after it find none left.
  // The rest cross the lengths where the copy of a short field changes its moves; there are
  // 16, so that each length comes in both kinds of place.
  const std::string lengths[] = {std::string(127, 'a'),
                                 std::string(128, 'b'),
                                 std::string(129, 'c'),
                                 std::string(100000, 'd'),
                                 "",
                                 "e",
                                 std::string(3, 'f'),
                                 std::string(4, 'g'),
                                 std::string(7, 'h'),
                                 std::string(8, 'i'),
                                 std::string(15, 'j'),
                                 std::string(16, 'k'),
                                 std::string(17, 'l'),
                                 std::string(32, 'm'),
                                 std::string(33, 'n'),
                                 std::string(64, 'o')};
  std::vector<Entry> entries;
  std::string tmpl = "<p>", want = "<p>";
  for (int i = 0; i < 48; ++i) {
    const std::string name = "f" + std::to_string(i);
    const std::string& v = lengths[static_cast<std::size_t>(i) % std::size(lengths)];
    // Every third field lands in a URL path, where a blank makes the escapers write it.
    const std::string text = i % 3 == 2 ? v + " " : v;
    entries.emplace_back(name, text);
    if (i % 3 == 2) {
      tmpl += "<a href=\"/x/{{." + name + "}}\">";
      want += "<a href=\"/x/" + v + "%20\">";
    } else {
      tmpl += "{{." + name + "}}|";
      want += v + "|";
    }
  }
  tmpl += "</p>";
  want += "</p>";
  const Value data = Value::Map(std::move(entries));
  Engine engine("", ".html");
  LogCapture quiet;
  ASSERT_TRUE(engine.LoadTexts({{"t", tmpl}}));
  for (const std::string& before : {std::string(), std::string("x"), std::string(9000, 'y')}) {
    for (int round = 0; round < 2; ++round) {  // cold, then with room reserved from the first
      std::string out = before;
      out.shrink_to_fit();
      ASSERT_TRUE(engine.Render(out, "t", data, ""));
      EXPECT_EQ(out, before + want);
    }
  }
}

TEST(LanguageTest, RunsWriteWhatTheEscapersWrite) {
  // A field in a stretch of text is copied in the run where its value allows; the same
  // action in parentheses is an output of its own, written by the escapers (or as the view
  // they give of it). Both must give the same bytes, for every kind of value, in every place
  // a field is copied, read in every way a run reads it.
  const Value values[] = {"abc",
                          "a<b>&'\"c",
                          "абв",
                          "/article/a-1",
                          "/a b",
                          "/a&b",
                          "javascript:alert(1)",
                          "javascript:x",
                          "https://x/y",
                          "http://x/?q=1&r=2",
                          "",
                          Value::HTML("<b>x</b>"),
                          Value::HTML("plain"),
                          Value::HTML("/p"),
                          Value("/q<").AsHTML(),
                          7,
                          true,
                          Value(),
                          Value::List({"a"})};
  const char* places[] = {"<p>@</p>",         "<p title=\"@\">",        "<p title='@'>",
                          "<title>@</title>", "<textarea>@</textarea>", "<a href=\"@\">",
                          "<a href='/a/@'>",  "<img src=\"@/x\">",      "<a href=\"/s?q=@\">"};
  struct Source {
    std::string open, actions, close;
  };
  const Source sources[] = {
      {"", "{{.v}}", ""},                                                // a field of dot
      {"", "{{$.m.v}}", ""},                                             // a longer chain
      {"{{with .rec}}", "{{.w}}{{.v}}", "{{end}}"},                      // two fields of one record
      {"{{with .v}}", "{{.}}", "{{end}}"},                               // dot itself
      {"{{$r := .rec}}", "{{$r.v}}{{$r.w}}", ""},                        // a variable's fields
      {"{{$t := .twin}}{{range .list}}", "{{$t.v}}{{$.v}}", "{{end}}"},  // bases alike in layout
      {"{{range .list}}", "{{$.v}}{{.v}}{{.w}}", "{{end}}"},  // bases that change in a loop
  };
  for (const Value& v : values) {
    const Value rec = Value::Record({{"w", "w&"}, {"v", v}});
    const Value data = Value::Map(
        {{"v", v},
         {"rec", rec},
         {"m", Value::Map({{"v", v}})},
         {"list", Value::List({rec, Value::Map({{"v", 1}}), rec})},
         {"twin",
          Value::Record({{"list", 0}, {"m", 0}, {"rec", 0}, {"twin", 0}, {"v", "twin's"}})}});
    for (const std::string place : places) {
      for (const Source& src : sources) {
        std::string general = src.actions;
        for (std::size_t at = 0; (at = general.find("{{", at)) != std::string::npos; at += 3) {
          general.replace(at, 2, "{{(");
          general.replace(general.find("}}", at), 2, ")}}");
        }
        const std::size_t mark = place.find('@');
        const std::string before = place.substr(0, mark), after = place.substr(mark + 1);
        const std::string fast = src.open + before + src.actions + after + src.close;
        const std::string slow = src.open + before + general + after + src.close;
        SCOPED_TRACE(fast + " with " + v.Print());
        const std::string want = RenderText(slow, data);
        EXPECT_EQ(want.find("ERR"), std::string::npos) << want;
        EXPECT_EQ(RenderText(fast, data), want);
      }
    }
  }
}

TEST(LanguageTest, FieldsOfChangingShapes) {
  // One field chain read from records and maps of different layouts in turn: the remembered
  // position of a name must never give another field, a later duplicate, or a missing key.
  const Value items = Value::List({
      Value::Record({{"A", "a0"}, {"Title", "t0"}}),
      Value::Record({{"Title", "t1"}, {"A", "a1"}}),
      Value::Record({{"Other", 1}, {"Title", "first"}, {"Title", "second"}}),
      Value::Record({{"Title", "only"}, {"Titles", "no"}}),
      Value::Map({{"Title", "m0"}, {"A", "ma"}}),
      Value::Map({{"B", 1}}),
      Value::Record({{"Other", 1}, {"Title", "first"}, {"Title", "second"}}),
      Value::Map({{"A", "x"}, {"B", 1}, {"Title", "m1"}}),
      Value::Record({{"Other", 1}, {"Title", "first"}, {"Title", "second"}}),
      Value::Record({{"Titlf", "no"}, {"Title", "last"}}),
  });
  EXPECT_EQ(RenderText("{{range .}}[{{.Title}}]{{end}}", items),
            "[t0][t1][first][only][m0][][first][m1][first][last]");
  // The same on two passes over one list, with the hint left by the first.
  EXPECT_EQ(RenderText("{{range .}}{{.Title}},{{end}}|{{range .}}{{.Title}},{{end}}", items),
            "t0,t1,first,only,m0,,first,m1,first,last,|t0,t1,first,only,m0,,first,m1,first,last,");
  EXPECT_EQ(RenderText("{{range .}}{{.A}}{{end}}",
                       Value::List({Value::Record({{"A", 1}}), Value::Record({{"B", 2}})})),
            "ERR: template: t:1: can't find field A in record");
}

TEST(LanguageTest, Truthiness) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {".s", true},   {".missing", false}, {".n", true},      {".zero", false}, {".yes", true},
      {".no", false}, {".list", true},     {".empty", false}, {".m", true},     {".rec", true},
      {".t", true},   {".zt", false},      {"\"\"", false},   {"nil", false},
  };
  for (const auto& [expr, want] : cases) {
    SCOPED_TRACE(expr);
    EXPECT_EQ(RenderText("{{if " + expr + "}}T{{else}}F{{end}}", Data()), want ? "T" : "F");
  }
}

TEST(LanguageTest, IfElseChainsAndWith) {
  RunTable(
      {
          {"{{if .no}}1{{else if .zero}}2{{else if .n}}3{{else}}4{{end}}", "3"},
          {"{{if .no}}1{{else if .zero}}2{{else}}4{{end}}", "4"},
          {"{{with .missing}}x{{else}}none{{end}}", "none"},
          {"{{with $r := .rec}}{{$r.ID}}{{.Title}}{{end}}", "5x"},
          {"{{with .no}}x{{else with .rec}}{{.ID}}{{end}}", "5"},
          // The text after an if or with of literal branches follows whichever branch ran.
          {"{{if .yes}}a{{end}}b|{{if .no}}a{{end}}b|{{if .no}}a{{else}}c{{end}}d{{.s}}",
           "ab|b|cdabc"},
          {"{{with .no}}a{{end}}b {{with .s}}a{{else}}c{{end}}d", "b ad"},
          {"{{range .list}}{{if eq . \"b\"}}<b>{{end}}-{{end}}", "-<b>--"},
      },
      Data());
}

TEST(LanguageTest, RangeOverListsAndMaps) {
  RunTable(
      {
          {"{{range .list}}[{{.}}]{{end}}", "[a][b][c]"},
          {"{{range $i, $v := .list}}{{$i}}={{$v}};{{end}}", "0=a;1=b;2=c;"},
          {"{{range $v := .list}}{{$v}}{{end}}", "abc"},
          // Maps go in key order, whatever the order they were built in.
          {"{{range $k, $v := .m}}{{$k}}:{{$v}};{{end}}", "ArticleForm.Title:too long;a:1;b:2;"},
          {"{{range .empty}}x{{else}}empty{{end}}", "empty"},
          {"{{range .missing}}x{{else}}nothing{{end}}", "nothing"},
          {"{{range .rec.Nope}}x{{end}}", "ERR: template: t:1: can't find field Nope in record"},
          {"{{range .s}}x{{end}}", "ERR: template: t:1: range can't iterate over string"},
          {"{{range .list}}{{range $.list}}{{.}}{{end}}|{{end}}", "abc|abc|abc|"},
      },
      Data());
}

TEST(BuiltinsTest, EveryBuiltin) {
  RunTable(
      {
          {"{{and 1 0 2}}|{{and 1 \"x\"}}|{{and .no (fail)}}", "0|x|false"},
          {"{{or 0 \"\" \"y\"}}|{{or 0 \"\"}}|{{or .n (fail)}}", "y||3"},
          {"{{not 0}} {{not .s}} {{not .empty}}", "true false true"},
          {"{{len .s}} {{len .ru}} {{len .list}} {{len .m}} {{len .missing}}", "3 6 3 3 0"},
          {"{{len .n}}", "ERR: template: t:1: error calling len: len of type integer"},
          {"{{len .s .s}}",
           "ERR: template: t:1: error calling len: wrong number of args: want 1 got 2"},
          {"{{not}}", "ERR: template: t:1: error calling not: wrong number of args: want 1 got 0"},
          {"{{lt 1 2 3}}",
           "ERR: template: t:1: error calling lt: wrong number of args: want 2 got 3"},
          {"{{index .list 2}} {{index .m \"ArticleForm.Title\"}} {{index .rec \"Title\"}}",
           "c too long x"},
          {"{{index .ids 5}} [{{index .ids 6}}] [{{index .m \"zz\"}}]", "true [] []"},
          {"{{index .list 3}}", "ERR: template: t:1: error calling index: index out of range: 3"},
          {"{{eq 1 1}} {{eq .s \"abc\"}} {{eq \"a\" \"b\" \"a\"}} {{eq .missing nil}} {{eq .yes "
           "true}}",
           "true true true true true"},
          {"{{eq 1 \"1\"}}",
           "ERR: template: t:1: error calling eq: incompatible types for comparison: integer and "
           "string"},
          {"{{ne 1 2}} {{ne \"a\" \"a\"}}", "true false"},
          {"{{lt 1 2}} {{lt 2 1}} {{le 2 2}} {{gt \"b\" \"a\"}} {{ge 1 2}} {{lt .t .t}}",
           "true false true true false false"},
          {"{{lt .list 1}}",
           "ERR: template: t:1: error calling lt: incompatible types for comparison: list and "
           "integer"},
          {"{{print 1 2 \"a\" 3 \"b\"}}|{{print}}|{{print .list}}", "1 2a3b||[a b c]"},
          {"{{printf \"%s-%d-%v-%q\" .s .n .yes \"a\\\"b\"}}", "abc-3-true-&#34;a\\&#34;b&#34;"},
          {"{{printf \"[%5d][%-5d][%05d][%05d][%3s][%-3s|][%%]\" 42 42 42 -42 \"a\" \"b\"}}",
           "[   42][42   ][00042][-0042][  a][b  |][%]"},
          {"{{printf \"%d %d\" 1}}|{{printf \"%d\" \"x\"}}|{{printf \"x\" 1}}",
           "1 %!d(MISSING)|%!d(string=x)|x%!(EXTRA 1)"},
          {"{{len (printf \"%99999999999999999999d\" 1)}}", "1000"},
          {"{{.s | printf \"%s!\"}} {{.n | eq 3}}", "abc! true"},
      },
      Data());
}

TEST(FunctionsTest, RegisteredFunctions) {
  RunTable(
      {
          {"{{upper .s}} {{.s | upper}} {{upper (print .n)}}", "ABC ABC 3"},
          {"{{pair 1 .s}} {{.s | pair 2}}", "2:1,abc 2:2,abc"},
          // Arguments copied for the call: on the stack up to four, on the heap beyond.
          {"{{pair .n .s 3 4}} {{pair .list .s 3 4 .m}} {{.s | pair .ru 2 3 4 5}}",
           "4:3,abc 5:[a b c],abc 6:абв,2"},
          {"{{pair 1 2 3 4 5 6 7 8 9}} {{9 | pair 1 2 3 4 5 6 7 8}} {{print 1 2 3 4 5 6 7 8 9}}",
           "9:1,2 9:1,2 1 2 3 4 5 6 7 8 9"},
          {"{{html \"<b>\"}} {{\"<b>\"}}", "<b> &lt;b&gt;"},
          {"{{fail}}", "ERR: template: t:1: error calling fail: it failed"},
          {"{{nosuch .s}}", "LOAD: template: t:1: function \"nosuch\" not defined"},
      },
      Data());
}

TEST(FunctionsTest, PlannedCallsGiveWhatTheGeneralPathGives) {
  // Calls whose arguments are fields, literals or len of a field are run without the general
  // pipeline; with every argument in parentheses they take it. Both give the same answer,
  // errors included.
  struct Planned {
    std::string planned, general, want;
  };
  const std::vector<Planned> cases = {
      {"{{pair 1 .s}}", "{{pair (1) (.s)}}", "2:1,abc"},
      {"{{pair .n (len .list)}}", "{{pair (.n) (len (.list))}}", "2:3,3"},
      {"{{pair (len .ru) (len .m) .n}}", "{{pair (len (.ru)) (len (.m)) (.n)}}", "3:6,3"},
      {"{{pair .rec.ID \"x\" 3 (len .empty)}}", "{{pair (.rec.ID) (\"x\") (3) (len (.empty))}}",
       "4:5,x"},
      {"{{pair $.missing.deeper .rec}}", "{{pair ($.missing.deeper) (.rec)}}", "2:,{5 x}"},
      {"{{if pair (len .list) 1}}y{{end}}", "{{if pair (len (.list)) (1)}}y{{end}}", "y"},
      {"{{with pair .s 2}}[{{.}}]{{end}}", "{{with pair (.s) (2)}}[{{.}}]{{end}}", "[2:abc,2]"},
      {"{{range $i, $x := .list}}{{pair $i $x}};{{end}}",
       "{{range $i, $x := .list}}{{pair ($i) ($x)}};{{end}}", "2:0,a;2:1,b;2:2,c;"},
      {"{{upper .s}}", "{{upper (.s)}}", "ABC"},
      {"{{html .s}}", "{{html (.s)}}", "abc"},
      {"{{pair (len .n) 1}}", "{{pair (len (.n)) (1)}}",
       "ERR: template: t:1: error calling len: len of type integer"},
      {"{{pair .rec.Nope 1}}", "{{pair (.rec.Nope) (1)}}",
       "ERR: template: t:1: can't find field Nope in record"},
      {"{{pair 1 (len .rec.Nope)}}", "{{pair (1) (len (.rec.Nope))}}",
       "ERR: template: t:1: can't find field Nope in record"},
      {"{{fail .s 1}}", "{{fail (.s) (1)}}", "ERR: template: t:1: error calling fail: it failed"},
      // The same outcomes where the call is the condition of an if or a with.
      {"{{if html .s}}y{{end}}", "{{if html (.s)}}y{{end}}", "y"},
      {"{{with upper .s}}[{{.}}]{{end}}", "{{with upper (.s)}}[{{.}}]{{end}}", "[ABC]"},
      {"{{if pair (len .n) 1}}y{{end}}", "{{if pair (len (.n)) (1)}}y{{end}}",
       "ERR: template: t:1: error calling len: len of type integer"},
      {"{{with pair .rec.Nope 1}}y{{end}}", "{{with pair (.rec.Nope) (1)}}y{{end}}",
       "ERR: template: t:1: can't find field Nope in record"},
      {"{{if upper .rec.Nope}}y{{end}}", "{{if upper (.rec.Nope)}}y{{end}}",
       "ERR: template: t:1: can't find field Nope in record"},
      {"{{if fail .s}}y{{else}}n{{end}}", "{{if fail (.s)}}y{{else}}n{{end}}",
       "ERR: template: t:1: error calling fail: it failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.planned);
    EXPECT_EQ(RenderText(c.general, Data()), c.want);
    EXPECT_EQ(RenderText(c.planned, Data()), c.want);
  }
}

TEST(FunctionsTest, ManyResultsInOneRender) {
  // Every function result and assigned value of a render stays valid to its end, however
  // many there are: past the arena's first room and across several of its chunks.
  std::vector<Value> items;
  std::string want;
  for (int i = 0; i < 300; ++i) {
    items.emplace_back("v" + std::to_string(i));
    want += "V" + std::to_string(i) + ",";
  }
  const Value data = Value::Map({{"items", Value::List(items)}});
  EXPECT_EQ(RenderText("{{range .items}}{{upper .}},{{end}}", data), want);
  EXPECT_EQ(RenderText("{{$all := \"\"}}{{range .items}}{{$u := upper .}}{{$all = $u}}{{end}}"
                       "{{$all}} {{len .items}} {{eq (len .items) 300}} {{not (lt 1 2)}}",
                       data),
            "V299 300 true false");
}

TEST(ParseTest, SyntaxErrors) {
  RunTable(
      {
          {"{{if .s}}x", "LOAD: template: t:1: unexpected EOF: {{if}} has no {{end}}"},
          {"x{{end}}", "LOAD: template: t:1: unexpected {{end}}"},
          {"{{.s", "LOAD: template: t:1: unclosed action"},
          {"\n\n{{$y}}", "LOAD: template: t:3: undefined variable $y"},
          {"{{if 1}}{{$z := 1}}{{end}}{{$z}}", "LOAD: template: t:1: undefined variable $z"},
          {"{{.s 1}}", "LOAD: template: t:1: can't give argument to non-function"},
          {"{{\"x}}", "LOAD: template: t:1: unterminated quoted string"},
          {"{{/* open }}", "LOAD: template: t:1: unclosed comment"},
          {"{{embed | print}}", "LOAD: template: t:1: embed must be called alone: {{embed}}"},
      },
      Data());
}

// Deep nesting is refused at load time with the template's line, never a stack overflow at
// load or at render time: 100 levels of parentheses or of {{if}} work, one more does not.
TEST(ParseTest, NestingIsBounded) {
  auto parens = [](int n) { return "{{" + std::string(n, '(') + "1" + std::string(n, ')') + "}}"; };
  auto ifs = [](int n) {
    std::string t;
    for (int i = 0; i < n; ++i) t += "{{if 1}}";
    t += "x";
    for (int i = 0; i < n; ++i) t += "{{end}}";
    return t;
  };
  auto else_ifs = [](int n) {
    std::string t = "{{if 0}}";
    for (int i = 0; i < n; ++i) t += "{{else if 0}}";
    return t + "{{else}}x{{end}}";
  };
  const std::string refused = "LOAD: template: t:1: nested deeper than 100 levels";
  RunTable(
      {
          {parens(99), "1"},
          {parens(101), refused},
          {parens(20000), refused},
          {ifs(100), "x"},
          {ifs(101), refused},
          {ifs(20000), refused},
          {else_ifs(99), "x"},
          {else_ifs(20000), refused},
      },
      Data());
}

// A template that calls itself where every call starts in a new context (each call one
// brace deeper in a script's ${...}) would compile one call inside another until the stack
// ends: calls count in the nesting limit, and the load is refused with the template's name.
TEST(ParseTest, CallsCompiledOneInsideAnotherAreBounded) {
  Engine engine("", ".html");
  LogCapture quiet;
  auto loaded = engine.LoadTexts(
      {{"t", "<script>`${ {{template \"u\"}} }`</script>"}, {"u", "{ {{template \"u\"}} }"}});
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().Text(), "template: u: template calls nested deeper than 100 levels");
  // Calls whose contexts come back to one already compiled load as before, and an endless
  // recursion at render time meets the render's own limit.
  EXPECT_EQ(RenderText("{{if .}}<b>{{template \"t\" .more}}</b>{{end}}",
                       Value::Map({{"more", Value::Map({{"more", Value()}})}})),
            "<b><b></b></b>");
  EXPECT_EQ(RenderText("<script>`{{template \"t\"}}`</script>"),
            "ERR: template: t: exceeded maximum template depth (100)");
}

Engine& SiteEngine() {
  static Engine* engine = [] {
    auto* e = new Engine("", ".html");
    AddSampleFuncs(*e);
    auto st = e->LoadTexts({
        {"_layout", "<html><title>{{.headTitle}}</title><body>{{embed}}</body></html>"},
        {"index", "<h1>{{html .pageTitle}}</h1>{{range .articles}}{{template \"card\" .}}{{end}}"},
        {"card", "<a href=\"/article/{{.URL}}\">{{.Title}}</a>"},
        {"self_embed", "{{embed}}"},
        {"calls_missing", "x{{template \"nope\" .}}"},
        {"recursive", "{{if .}}{{template \"recursive\" .}}{{end}}"},
        {"broken_value", "{{.rec.Missing}}"},
    });
    EXPECT_TRUE(st) << (st ? "" : st.error().Text());
    return e;
  }();
  return *engine;
}

Value SiteData() {
  std::vector<Value> articles;
  for (int i = 0; i < 3; ++i) {
    articles.push_back(Value::Record({{"URL", "a" + std::to_string(i)}, {"Title", "<T>"}}));
  }
  return Value::Map({{"headTitle", "Блог"},
                     {"pageTitle", "Статья<br>x"},
                     {"articles", Value::List(std::move(articles))},
                     {"rec", Value::Record({{"ID", 1}})}});
}

TEST(LayoutTest, EmbedPlacesThePage) {
  std::string out;
  ASSERT_TRUE(SiteEngine().Render(out, "index", SiteData(), "_layout"));
  EXPECT_EQ(out,
            "<html><title>Блог</title><body><h1>Статья<br>x</h1>"
            "<a href=\"/article/a0\">&lt;T&gt;</a><a href=\"/article/a1\">&lt;T&gt;</a>"
            "<a href=\"/article/a2\">&lt;T&gt;</a></body></html>");
  std::string alone;
  ASSERT_TRUE(SiteEngine().Render(alone, "card", SiteData().Find("articles")->Items()[0], ""));
  EXPECT_EQ(alone, "<a href=\"/article/a0\">&lt;T&gt;</a>");
}

TEST(LayoutTest, RenderErrorsWriteNothing) {
  struct Bad {
    std::string name, layout, error;
  };
  const std::vector<Bad> cases = {
      {"nope", "_layout", "render: template nope does not exist"},
      {"index", "nolayout", "render: layout nolayout does not exist"},
      {"self_embed", "", "layout called unexpectedly."},
      {"self_embed", "_layout", "layout called unexpectedly."},
      {"calls_missing", "", "template: calls_missing:1: no such template \"nope\""},
      {"recursive", "", "template: recursive: exceeded maximum template depth (100)"},
      {"broken_value", "_layout", "template: broken_value:1: can't find field Missing in record"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " in " + c.layout);
    std::string out = "kept";
    auto st = SiteEngine().Render(out, c.name, SiteData(), c.layout);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Text(), c.error);
    EXPECT_EQ(out, "kept");
  }
}

class LoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("tmpl_load_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "admin");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  void Write(const std::string& rel, const std::string& text) { std::ofstream(dir_ / rel) << text; }
  std::filesystem::path dir_;
};

TEST_F(LoadTest, NamesAreRelativePathsWithoutExtension) {
  Write("_layout.html", "[{{embed}}]");
  Write("admin/_layout.html", "<admin>{{embed}}</admin>");
  Write("admin/article_edit.html", "edit {{.x}} {{template \"index\" .}}");
  Write("index.html", "index");
  Write("notes.txt", "{{ not a template");
  Engine engine(dir_.string(), ".html");
  LogCapture log;
  ASSERT_TRUE(engine.Load());
  EXPECT_TRUE(log.lines().empty());
  EXPECT_TRUE(engine.Has("admin/article_edit"));
  EXPECT_FALSE(engine.Has("notes"));
  std::string out;
  ASSERT_TRUE(engine.Render(out, "admin/article_edit", Value::Map({{"x", "<"}}), "admin/_layout"));
  EXPECT_EQ(out, "<admin>edit &lt; index</admin>");
}

TEST_F(LoadTest, FailureStopsTheWalkAndWarns) {
  Write("a.html", "a");
  Write("admin/z.html", "z");  // "admin" sorts before "b": read before the failure
  Write("b.html", "{{if}}");
  Write("c.html", "c");
  Engine engine(dir_.string(), ".html");
  LogCapture log;
  auto st = engine.Load();
  ASSERT_FALSE(st);
  EXPECT_TRUE(engine.Has("a"));
  EXPECT_TRUE(engine.Has("admin/z"));
  EXPECT_FALSE(engine.Has("b"));
  EXPECT_FALSE(engine.Has("c"));
  ASSERT_EQ(log.lines().size(), 1u);
  const std::string& line = log.lines()[0];
  // "YYYY/MM/DD HH:MM:SS " then the warning.
  ASSERT_GE(line.size(), 20u);
  EXPECT_EQ(line[4], '/');
  EXPECT_EQ(line[13], ':');
  EXPECT_EQ(line.substr(20), "[Warning]: failed to load views: " + st.error().Text() + "\n");
  EXPECT_NE(st.error().Text().find("template: b:1: missing value for if"), std::string::npos);
  std::string out;
  EXPECT_EQ(engine.Render(out, "c", Value(), "").error().Text(),
            "render: template c does not exist");
}

TEST_F(LoadTest, EscapingFailureStopsTheWalkToo) {
  Write("a.html", "a");
  Write("b.html", "<a href=\"{{.}}");
  Write("c.html", "c");
  Engine engine(dir_.string(), ".html");
  LogCapture log;
  ASSERT_FALSE(engine.Load());
  EXPECT_TRUE(engine.Has("a"));
  EXPECT_FALSE(engine.Has("b"));
  EXPECT_FALSE(engine.Has("c"));
  EXPECT_EQ(log.lines().size(), 1u);
}

TEST(LoadTextsTest, ASecondLoadReplacesTheSet) {
  Engine engine("", ".html");
  ASSERT_TRUE(engine.LoadTexts({{"a", "A"}, {"b", "{{template \"a\"}}"}}));
  ASSERT_TRUE(engine.LoadTexts({{"a", "new A"}}));
  EXPECT_FALSE(engine.Has("b"));
  std::string out;
  ASSERT_TRUE(engine.Render(out, "a", Value(), ""));
  EXPECT_EQ(out, "new A");
}

TEST_F(LoadTest, MissingDirectoryWarns) {
  Engine engine((dir_ / "none").string(), ".html");
  LogCapture log;
  auto st = engine.Load();
  ASSERT_FALSE(st);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_NE(log.lines()[0].find("[Warning]: failed to load views: open "), std::string::npos);
}

TEST(ConcurrencyTest, ManyThreadsRenderOneSharedMap) {
  const Value shared = SiteData();
  std::string want;
  ASSERT_TRUE(SiteEngine().Render(want, "index", shared, "_layout"));
  std::vector<std::thread> threads;
  std::mutex mu;
  int mismatches = 0;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      std::string out;
      int bad = 0;
      for (int i = 0; i < 2000; ++i) {
        out.clear();
        auto st = SiteEngine().Render(out, "index", shared, "_layout");
        if (!st || out != want) ++bad;
        // A failing render in between must not disturb the others.
        std::string junk;
        (void)SiteEngine().Render(junk, "self_embed", shared, "_layout");
      }
      std::lock_guard g(mu);
      mismatches += bad;
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches, 0);
}

TEST(ConcurrencyTest, FirstRendersOfFreshTextsOnManyThreads) {
  // A text's escaped form is made by the first render that needs it and kept with the text.
  // Threads that all start on texts nobody escaped yet race to make it; every one of them must
  // write the same page, and the text must read the same before and after.
  Engine engine("", ".html");
  ASSERT_TRUE(engine.LoadTexts(
      {{"t",
        "<p title=\"{{.a}}\">{{.a}}</p><textarea>{{.b}}</textarea>{{range .l}}{{.}}|{{end}}"
        "<a href=\"/x/{{.a}}\" title={{.b}}>{{.b}}</a>"}}));
  auto make = [](int round) {
    std::vector<Value> items;
    for (int i = 0; i < 50; ++i)
      items.emplace_back("<" + std::to_string(round * 100 + i) + "&\"'>");
    const std::string a = "Tom & \"Jerry\" <" + std::to_string(round) + ">";
    return Value::Map({{"a", a},
                       {"b", Value::HTML("<b>'" + std::to_string(round) + "'</b>\0")},
                       {"l", Value::List(std::move(items))}});
  };
  for (int round = 0; round < 20; ++round) {
    const Value shared = make(round);
    std::string want;
    ASSERT_TRUE(engine.Render(want, "t", make(round), ""));  // other values: nothing shared
    std::vector<std::string> outs(8);
    std::vector<std::thread> threads;
    for (auto& out : outs) {
      threads.emplace_back([&engine, &shared, &out] { (void)engine.Render(out, "t", shared, ""); });
    }
    for (auto& th : threads) th.join();
    for (const auto& out : outs) EXPECT_EQ(out, want);
    EXPECT_EQ(shared.Find("a")->Text(), make(round).Find("a")->Text());
  }
}

TEST(ToolTest, RendersJSONFromStandardInput) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("tmpl_tool_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "_layout.html") << "<b>{{embed}}</b>";
  std::ofstream(dir / "page.html") << "{{.name}} {{len .list}} {{.n}} {{noescape .h}}";
  const std::string tool = std::string(BLOG_BINARY_DIR) + "/bin/tmpl-render";
  auto run = [&](const std::string& args, const std::string& input, int& status) {
    std::string cmd = "echo '" + input + "' | " + tool + " " + args + " 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    std::string out;
    char buf[256];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    status = WEXITSTATUS(::pclose(p));
    return out;
  };
  int status = -1;
  EXPECT_EQ(
      run(dir.string() + " page _layout", R"({"name":"<x>","list":[1,2],"n":7,"h":"<i>"})", status),
      "<b>&lt;x&gt; 2 7 <i></b>");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(run(dir.string() + " nope", "{}", status), "render: template nope does not exist\n");
  EXPECT_EQ(status, 1);
  run(dir.string() + " page", "[1]", status);
  EXPECT_EQ(status, 1);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace platform::tmpl
