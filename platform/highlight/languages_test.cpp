// The fixed list of languages: names as writers give them, and every language the list
// names is one that the installed source-highlight knows.

#include "platform/highlight/languages.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/process/run.h"

namespace platform::highlight {
namespace {

TEST(LanguagesTest, Names) {
  struct Case {
    std::string name;
    std::optional<std::string_view> want;
  };
  const Case cases[] = {
      {"cpp", "cpp"},
      {"C++", "cpp"},
      {"go", "go"},
      {"Golang", "go"},
      {"python", "python"},
      {"py", "python"},
      {"sql", "sql"},
      {"bash", "sh"},
      {"shell", "sh"},
      {"js", "javascript"},
      {"json", "json"},
      {"rust", "rs"},
      {"rs", "rs"},
      {"diff", "diff"},
      {"c#", "csharp"},
      {"", std::nullopt},
      {"brainfuck", std::nullopt},
      {"cpp --help", std::nullopt},
      {"--src-lang=cpp", std::nullopt},
      {std::string(40, 'c'), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SourceLanguage(c.name), c.want);
  }
}

// Each language of the list, once: the program must accept it (with --failsafe it would
// quietly print plain text for a name it does not know, so its own check is asked).
TEST(LanguagesTest, EveryListedLanguageIsKnownToTheProgram) {
  const char* names[] = {"bash",  "c",      "c#",         "conf",    "cpp",      "css",   "d",
                         "diff",  "erlang", "go",         "haskell", "html",     "ini",   "java",
                         "js",    "json",   "lisp",       "lua",     "makefile", "ocaml", "pascal",
                         "perl",  "php",    "properties", "proto",   "python",   "ruby",  "rust",
                         "scala", "sql",    "tcl",        "xml",     "zsh"};
  std::vector<process::Command> checks;
  for (const char* name : names) {
    const auto language = SourceLanguage(name);
    ASSERT_TRUE(language) << name;
    checks.push_back({.argv = {"/usr/bin/source-highlight", "--src-lang=" + std::string(*language),
                               "--out-format=html-css"},
                      .input = "x\n"});
  }
  auto outputs = process::RunAll(checks, {.environment = {"LC_ALL=C.UTF-8"}});
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    EXPECT_TRUE(outputs[i]) << names[i] << ": " << outputs[i].error().Text();
  }
}

}  // namespace
}  // namespace platform::highlight
