// Values in URL attributes with the characters that mean something in a URL: "+" (a blank in a
// form's query), "#", "?", "%" and "&". In a query or fragment every one of them is encoded, so
// that "?q=C++" reaches a server as "C++"; in the path they are kept as the value's own URL
// syntax. Known answers, written out by hand.

#include <gtest/gtest.h>

#include <string>

#include "platform/tmpl/engine.h"

namespace platform::tmpl {
namespace {

std::string Render(const std::string& text, const Value& data) {
  Engine engine("", ".html");
  auto loaded = engine.LoadTexts({{"t", text}});
  EXPECT_TRUE(loaded) << (loaded ? "" : loaded.error().Text());
  std::string out;
  auto rendered = engine.Render(out, "t", data, "");
  EXPECT_TRUE(rendered) << (rendered ? "" : rendered.error().Text());
  return out;
}

struct Row {
  const char* value;
  const char* query;  // in href="/search?q={{.}}", and the same in a fragment
  const char* path;   // in href="/tag/{{.}}"
};

const Row kRows[] = {
    {"C++", "C%2B%2B", "C++"},
    {"a b+c", "a%20b%2Bc", "a%20b+c"},
    {"#top", "%23top", "#top"},
    {"why?", "why%3F", "why?"},
    {"100%", "100%25", "100%25"},
    {"%41", "%2541", "%41"},  // a valid escape is the value's own in a path, text in a query
    {"%zz", "%25zz", "%25zz"},
    {"a&b=c", "a%26b%3Dc", "a&amp;b=c"},  // in the path, "&" is still HTML
    {"x/y:z@w", "x%2Fy%3Az%40w", "x/y:z@w"},
    {"-._~", "-._~", "-._~"},
    {"кот", "%D0%BA%D0%BE%D1%82", "%D0%BA%D0%BE%D1%82"},
    {"\"<'>", "%22%3C%27%3E", "%22%3C%27%3E"},
};

TEST(URLEscape, ReservedCharactersInQueryFragmentAndPath) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.value);
    const Value value(std::string(row.value));
    EXPECT_EQ(Render("<a href=\"/search?q={{.}}\">", value),
              std::string("<a href=\"/search?q=") + row.query + "\">");
    EXPECT_EQ(Render("<a href=\"/search?page=2&q={{.}}\">", value),
              std::string("<a href=\"/search?page=2&q=") + row.query + "\">");
    EXPECT_EQ(Render("<a href=\"/article/x#{{.}}\">", value),
              std::string("<a href=\"/article/x#") + row.query + "\">");
    EXPECT_EQ(Render("<a href=\"/tag/{{.}}\">", value),
              std::string("<a href=\"/tag/") + row.path + "\">");
  }
}

}  // namespace
}  // namespace platform::tmpl
