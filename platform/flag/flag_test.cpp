/*
 * Runs the flag parser over tables of argument lists and compares everything a caller could
 * observe: the stored value, the leftover arguments, the printed text and the exit status.
 * ParseArgs does the work for both tables, with output sent to a string and exit replaced by a
 * recorder, so a failing parse returns instead of ending the test process. Forms holds the inputs
 * that must succeed silently, Failures those that must print and exit. The last two tests build
 * their own FlagSet, for kContinue and for the usage layout.
 */
#include "platform/flag/flag.h"

#include <gtest/gtest.h>

#include <sstream>

namespace platform::flag {
namespace {

// There is no "(default ...)" part because ParseArgs defines the flag with an empty default, which
// Usage leaves out.
constexpr const char* kUsage =
    "Usage of ./app:\n"
    "  -config string\n"
    "    \tPath to .env config file\n";

struct Parsed {
  std::string config;
  std::vector<std::string> rest;
  std::string output;
  int exit_status = -1;  // -1: no exit
};

Parsed ParseArgs(std::vector<std::string> args) {
  FlagSet flags("./app", ErrorHandling::kExit);
  const std::string* config = flags.String("config", "", "Path to .env config file");
  std::ostringstream out;
  Parsed run;
  flags.SetOutput(out);
  flags.SetExit([&run](int status) { run.exit_status = status; });
  (void)flags.Parse(args);
  // Copied here because the pointer leads into flags, which is destroyed when this function
  // returns.
  run.config = *config;
  run.rest = flags.Args();
  run.output = out.str();
  return run;
}

struct FormCase {
  const char* name;
  std::vector<std::string> args;
  std::string config;
  std::vector<std::string> rest;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const FormCase& c, std::ostream* os) {
  *os << c.name;
}

class Forms : public testing::TestWithParam<FormCase> {};

TEST_P(Forms, Parse) {
  const auto& c = GetParam();
  Parsed run = ParseArgs(c.args);
  // The initial -1 shows that the exit hook never ran; a status of 0 would mean a help request.
  EXPECT_EQ(run.exit_status, -1);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(run.config, c.config);
  EXPECT_EQ(run.rest, c.rest);
}

// In "stops_after_flag_then_word", "-config" takes "a", parsing stops at "b", and the undefined
// "-nope" behind it is left over without an error.
const FormCase kForms[] = {
    {"none", {}, "", {}},
    {"one_dash_next_arg", {"-config", "a.env"}, "a.env", {}},
    {"two_dashes_next_arg", {"--config", "a.env"}, "a.env", {}},
    {"one_dash_equals", {"-config=a.env"}, "a.env", {}},
    {"two_dashes_equals", {"--config=a.env"}, "a.env", {}},
    {"equals_in_value", {"-config=a=b"}, "a=b", {}},
    {"empty_value", {"-config="}, "", {}},
    {"empty_next_arg", {"-config", ""}, "", {}},
    {"value_looks_like_flag", {"-config", "-x"}, "-x", {}},
    {"last_one_wins", {"-config", "a", "-config=b"}, "b", {}},
    {"stops_at_non_flag", {"serve", "-config", "a"}, "", {"serve", "-config", "a"}},
    {"stops_after_flag_then_word", {"-config", "a", "b", "-nope"}, "a", {"b", "-nope"}},
    {"double_dash_ends", {"--", "-config", "a"}, "", {"-config", "a"}},
    {"lone_dash_is_not_flag", {"-", "-config", "a"}, "", {"-", "-config", "a"}},
};

// The generator turns each row's name into part of the test's name, so names must be unique within
// the table.
INSTANTIATE_TEST_SUITE_P(Flag, Forms, testing::ValuesIn(kForms),
                         [](const auto& info) { return std::string(info.param.name); });

struct FailCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  std::string output;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const FailCase& c, std::ostream* os) {
  *os << c.name;
}

class Failures : public testing::TestWithParam<FailCase> {};

TEST_P(Failures, ExitAndOutput) {
  const auto& c = GetParam();
  Parsed run = ParseArgs(c.args);
  EXPECT_EQ(run.exit_status, c.status);
  EXPECT_EQ(run.output, c.output);
}

// Messages about a flag are built from its bare name, so "--verbose=1" is reported as "-verbose".
// Syntax errors quote the whole argument: "---config" loses two dashes, the remaining name still
// begins with one, and the message shows all three.
const FailCase kFailures[] = {
    {"h", {"-h"}, 0, kUsage},
    {"help", {"-help"}, 0, kUsage},
    {"double_dash_help", {"--help"}, 0, kUsage},
    {"help_after_config", {"-config", "x", "-h"}, 0, kUsage},
    {"undefined",
     {"-port", "1"},
     2,
     std::string("flag provided but not defined: -port\n") + kUsage},
    {"undefined_with_value",
     {"--verbose=1"},
     2,
     std::string("flag provided but not defined: -verbose\n") + kUsage},
    {"missing_argument", {"-config"}, 2, std::string("flag needs an argument: -config\n") + kUsage},
    {"bad_syntax", {"---config"}, 2, std::string("bad flag syntax: ---config\n") + kUsage},
    {"bad_syntax_equals", {"-=x"}, 2, std::string("bad flag syntax: -=x\n") + kUsage},
};

INSTANTIATE_TEST_SUITE_P(Flag, Failures, testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Flag, ContinueOnErrorReturnsErrors) {
  FlagSet flags("prog", ErrorHandling::kContinue);
  flags.String("config", "", "Path to .env config file");
  std::ostringstream out;
  flags.SetOutput(out);
  flags.SetExit([](int) { ADD_FAILURE() << "must not exit"; });
  auto help = flags.Parse({"-h"});
  ASSERT_FALSE(help);
  EXPECT_EQ(help.error(), ErrHelp);
  auto undefined = flags.Parse({"-x"});
  ASSERT_FALSE(undefined);
  EXPECT_EQ(undefined.error().Text(), "flag provided but not defined: -x");
  // The same FlagSet is used again after two failures: Parse replaces the leftover arguments at
  // its start, so the rejected "-x" does not carry over.
  EXPECT_TRUE(flags.Parse({"-config", "a"}));
}

TEST(Flag, UsageListsFlagsSortedWithDefaults) {
  FlagSet flags("prog", ErrorHandling::kContinue);
  // Defined before "a" but listed after it, since the flags are kept in a map ordered by name. The
  // line break in the usage text is followed by the same indent as the first line.
  flags.String("b", "x y", "second\nline two");
  flags.String("a", "", "first");
  EXPECT_EQ(flags.Usage(),
            "Usage of prog:\n"
            "  -a string\n    \tfirst\n"
            "  -b string\n    \tsecond\n    \tline two (default \"x y\")\n");
}

}  // namespace
}  // namespace platform::flag
