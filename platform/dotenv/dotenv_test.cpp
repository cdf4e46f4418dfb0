/*
 * Runs the settings reader on small texts, mostly through two tables: one of texts that must
 * parse, with the entries expected in order, and one of texts that must fail, with the exact
 * error. Both tables pass a made-up environment as the lookup, so their results don't depend on
 * the machine. A last test goes through the process's real environment instead.
 */
#include "platform/dotenv/dotenv.h"

#include <gtest/gtest.h>

#include <map>

namespace platform::dotenv {
namespace {

// The map is moved into the returned function, which therefore owns its variables and can outlive
// this call. A name missing from the map gives nullopt, while a variable set to "" gives an empty
// string, the same distinction LookupEnv makes.
Lookup FakeEnv(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

struct RuleCase {
  // Becomes part of the generated test's name, so it must be unique within the table and hold just
  // letters, digits and underscores.
  const char* name;
  std::string text;
  std::vector<Entry> want;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const RuleCase& c, std::ostream* os) {
  *os << c.name;
}

class Rules : public testing::TestWithParam<RuleCase> {};

TEST_P(Rules, Parse) {
  const auto& c = GetParam();
  auto got = Parse(c.text, FakeEnv({{"HOME", "/home/me"}, {"EMPTY", ""}}));
  ASSERT_TRUE(got.has_value()) << got.error().Text();
  // Vectors compare element by element, so this checks the order of the entries as well as their
  // values.
  EXPECT_EQ(*got, c.want);
}

// Order matters in the rule 8 rows. For value_with_equals_and_break the unescaped value is "x", a
// line feed and "B=y"; the further line is parsed and stored first, and A is stored after it with
// "x", so B precedes A. In quoted_then_comment the last quote is followed by "y", which is no
// valid tail, so the match falls back to the quote after "x".
const RuleCase kRules[] = {
    // Rule 1: lines, CR LF, byte-order mark.
    {"lf_lines", "A=1\nB=2\n", {{"A", "1"}, {"B", "2"}}},
    {"crlf_lines", "A=1\r\nB=2\r\n", {{"A", "1"}, {"B", "2"}}},
    {"last_line_without_break", "A=1\nB=2", {{"A", "1"}, {"B", "2"}}},
    {"byte_order_mark",
     "\xef\xbb\xbf"
     "A=1\n",
     {{"A", "1"}}},
    {"inner_cr_kept_in_quotes", "A='x\ry'\n", {{"A", "x\ry"}}},
    // Rule 2: blank and comment lines.
    {"blank_and_comments", "\n   \n\t\n# note\n   # indented note\nA=1\n", {{"A", "1"}}},
    {"empty_text", "", {}},
    // Rule 3: export, separators, key characters, missing value.
    {"export", "export A=1\n", {{"A", "1"}}},
    {"export_with_tabs", "export\t\tA=1\n", {{"A", "1"}}},
    {"key_named_export", "export=1\n", {{"export", "1"}}},
    {"blanks_around_equals", "  A  =   1  \n", {{"A", "1"}}},
    {"colon_blank", "A: 1\n", {{"A", "1"}}},
    {"colon_blanks", "A:    1\n", {{"A", "1"}}},
    {"key_characters", "a.B_9=x\n", {{"a.B_9", "x"}}},
    {"missing_value", "A=\nB:  \n", {{"A", ""}, {"B", ""}}},
    {"value_keeps_equals", "A=b=c\n", {{"A", "b=c"}}},
    // Rule 4: quoting and comments.
    {"unquoted_comment", "A=a # comment\n", {{"A", "a"}}},
    {"unquoted_stops_at_hash", "A=a#b\n", {{"A", "a"}}},
    {"single_quotes_keep_hash", "A='a # comment'\n", {{"A", "a # comment"}}},
    {"double_quotes_keep_hash", "A=\"a # b\" # c\n", {{"A", "a # b"}}},
    {"quoted_then_comment", "A='x' # c 'y\n", {{"A", "x"}}},
    {"quotes_run_to_last_quote", "A='x' 'y'\n", {{"A", "x' 'y"}}},
    {"unclosed_quote_unquoted", "A='abc\n", {{"A", "'abc"}}},
    {"empty_quotes", "A=''\nB=\"\"\n", {{"A", ""}, {"B", ""}}},
    // Rule 5: blanks trimmed, then the outer quote characters dropped.
    {"inner_blanks_kept", "A=' x '\n", {{"A", " x "}}},
    {"mismatched_quotes_dropped", "A='x\"\n", {{"A", "x"}}},
    {"colon_blanks_then_quotes", "A:  'x y'\n", {{"A", "x y"}}},
    // Rule 6: backslashes in double quotes.
    {"double_quoted_newline", "A=\"x\\ny\"\n", {{"A", "x\ny"}}},
    {"double_quoted_cr", "A=\"x\\ry\"\n", {{"A", "x\ry"}}},
    {"double_quoted_backslash_dropped", "A=\"a\\qb\\\\c\\\"d\"\n", {{"A", "aqb\\c\"d"}}},
    {"single_quoted_backslash_kept", "A='x\\ny'\n", {{"A", "x\\ny"}}},
    {"unquoted_backslash_kept", "A=x\\ny\n", {{"A", "x\\ny"}}},
    // Rule 7: references.
    {"unquoted_env_reference", "A=$HOME\n", {{"A", "/home/me"}}},
    {"braced_env_reference", "A=${HOME}/x\n", {{"A", "/home/me/x"}}},
    {"single_quoted_reference_literal", "A='$HOME'\n", {{"A", "$HOME"}}},
    {"double_quoted_reference", "A=\"$HOME\"\n", {{"A", "/home/me"}}},
    {"earlier_key_first", "HOME=/here\nA=$HOME\n", {{"HOME", "/here"}, {"A", "/here"}}},
    {"unset_reference_empty", "A=x${NOPE}y\n", {{"A", "xy"}}},
    {"empty_env_reference", "A=x${EMPTY}y\n", {{"A", "xy"}}},
    {"escaped_reference", "A=\\$HOME\nB=\"\\${HOME}\"\n", {{"A", "$HOME"}, {"B", "${HOME}"}}},
    {"lower_case_name_literal", "A=$home\n", {{"A", "$home"}}},
    {"lone_dollar", "A=cost $ 5\n", {{"A", "cost $ 5"}}},
    {"later_key_not_seen", "A=$B\nB=1\n", {{"A", ""}, {"B", "1"}}},
    // Rule 8: "=" and a line break split the value into further settings.
    {"value_with_equals_and_break", "A=\"x\\nB=y\"\n", {{"B", "y"}, {"A", "x"}}},
    {"break_without_equals_kept", "A=\"x\\ny\"\n", {{"A", "x\ny"}}},
    {"cr_split", "A=\"x\\rB=y\"\n", {{"B", "y"}, {"A", "x"}}},
    {"further_bad_line_skipped", "A=\"x\\nnot a setting=\"\n", {{"A", "x"}}},
    // Rule 9: the last definition wins, and is ordered last.
    {"last_definition_wins", "A=1\nB=2\nA=3\n", {{"B", "2"}, {"A", "3"}}},
    {"case_kept", "a=1\nA=2\n", {{"a", "1"}, {"A", "2"}}},
};

INSTANTIATE_TEST_SUITE_P(Dotenv, Rules, testing::ValuesIn(kRules),
                         [](const auto& info) { return std::string(info.param.name); });

struct ErrorCase {
  const char* name;
  std::string text;
  std::string want;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const ErrorCase& c, std::ostream* os) {
  *os << c.name;
}

class LineErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(LineErrors, Parse) {
  const auto& c = GetParam();
  // The environment is empty, so a name counts as set here just when an earlier line of the same
  // text defines it.
  auto got = Parse(c.text, FakeEnv({}));
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Text(), c.want);
}

// The "unset variable" wording depends on the text after the first blank of a line that starts
// with "export". "export NOPE" looks up NOPE and finds nothing; after "A=1", "export A" finds A
// and gets the general format error. The test is on the prefix, so "exported words here" looks up
// "words here". In line_as_read the carriage return is gone from the message but the blanks stay.
const ErrorCase kErrors[] = {
    {"words", "just some words\n", "line `just some words` doesn't match format"},
    {"line_as_read", "A=1\n  just words  \r\nB=2\n", "line `  just words  ` doesn't match format"},
    {"colon_without_blank", "A:1\n", "line `A:1` doesn't match format"},
    {"no_separator", "KEY\n", "line `KEY` doesn't match format"},
    {"bad_key_character", "A-B=1\n", "line `A-B=1` doesn't match format"},
    {"export_unset", "export NOPE\n", "line `export NOPE` has an unset variable"},
    {"export_words_unset", "exported words here\n",
     "line `exported words here` has an unset variable"},
    {"export_defined", "A=1\nexport A\n", "line `export A` doesn't match format"},
    {"export_alone", "export\n", "line `export` doesn't match format"},
    {"first_error_wins", "bad one\nbad two\n", "line `bad one` doesn't match format"},
};

INSTANTIATE_TEST_SUITE_P(Dotenv, LineErrors, testing::ValuesIn(kErrors),
                         [](const auto& info) { return std::string(info.param.name); });

// Changes the environment of the whole test process, hence variable names of its own that other
// tests don't use.
TEST(Dotenv, RealEnvironmentLookup) {
  ::setenv("DOTENV_TEST_VAR", "from env", 1);
  ::unsetenv("DOTENV_TEST_UNSET");
  EXPECT_EQ(LookupEnv("DOTENV_TEST_VAR"), "from env");
  EXPECT_EQ(LookupEnv("DOTENV_TEST_UNSET"), std::nullopt);
  // With no second argument Parse uses LookupEnv, so the reference is resolved from the variable
  // set above.
  auto got = Parse("A=$DOTENV_TEST_VAR\n");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->at(0).value, "from env");
}

}  // namespace
}  // namespace platform::dotenv
