// Slugs: the editor's own examples, each rule, and text that is not UTF-8. The expected
// values are what the browser's helper (web/js/admin.js) gives for the same texts.

#include "internal/helpers/slug/slug.h"

#include <gtest/gtest.h>

#include <string>

namespace blog::helpers::slug {
namespace {

TEST(SlugTest, Slug) {
  struct Case {
    std::string text, want;
  };
  const Case cases[] = {
      {"Индексы в PostgreSQL", "indeksy-v-postgresql"},
      {"C++ и C#", "cpp-i-csharp"},
      {"Съешь же ещё этих мягких булок", "sesh-zhe-esche-etih-myagkih-bulok"},
      {"ЁЖИК, Щука и Юла", "ezhik-schuka-i-yula"},
      {"Їжак і Ґанок, Є", "izhak-i-ganok-ye"},
      {"Café déjà vu, Ÿ Żółć", "cafe-deja-vu-y-zo-c"},
      {"Straße æ", "stra-e"},
      {"  --Шаг 1: «настройка»!--  ", "shag-1-nastroika"},
      {"100% [[toc]] a_b", "100-toc-a-b"},
      {"日本語", ""},
      {"", ""},
      {"!!!", ""},
      {std::string("a\xff\xc3z"), "a-z"},
      {std::string(130, 'a') + " b", std::string(120, 'a')},
      {std::string(119, 'a') + " b", std::string(119, 'a')},  // cut on the "-": none at the end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Slug(c.text), c.want);
  }
}

}  // namespace
}  // namespace blog::helpers::slug
