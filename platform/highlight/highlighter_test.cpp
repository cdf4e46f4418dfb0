// Highlighting with the real program: a known answer for code full of markup characters,
// unknown languages, a missing program, and the cache of recent blocks (with a stand-in
// program that counts its runs).

#include "platform/highlight/highlighter.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace platform::highlight {
namespace {

TEST(HighlighterTest, HighlightsWithTheProgram) {
  Highlighter highlighter({});
  const Block blocks[] = {
      {"cpp", "template <typename T> // a < b && c > d\n</script>\n"},
      {"SQL", "SELECT 1;\n"},
      {"klingon", "Qapla'\n"},
      {"", "plain\n"},
  };
  auto out = highlighter.Highlight(blocks);
  ASSERT_EQ(out.size(), 4u);
  ASSERT_TRUE(out[0]) << out[0].error().Text();
  EXPECT_EQ(
      *out[0],
      "<span class=\"hl-keyword\">template</span> <span class=\"hl-symbol\">&lt;</span>"
      "<span class=\"hl-keyword\">typename</span> <span class=\"hl-classname\">T</span>"
      "<span class=\"hl-symbol\">&gt;</span> <span class=\"hl-comment\">// a &lt; b &amp;&amp; "
      "c &gt; d</span>\n<span class=\"hl-symbol\">&lt;/</span>script<span "
      "class=\"hl-symbol\">&gt;</span>\n");
  ASSERT_TRUE(out[1]) << out[1].error().Text();
  EXPECT_EQ(*out[1],
            "<span class=\"hl-keyword\">SELECT</span> <span class=\"hl-number\">1</span>"
            "<span class=\"hl-symbol\">;</span>\n");
  for (int i : {2, 3}) {
    ASSERT_FALSE(out[i]);
    EXPECT_TRUE(out[i].error() == ErrUnknownLanguage());
  }
}

TEST(HighlighterTest, AMissingProgramFailsEachBlock) {
  Highlighter highlighter({.program = "/nonexistent/source-highlight"});
  const Block block{"go", "package main\n"};
  auto out = highlighter.Highlight(std::span(&block, 1));
  ASSERT_FALSE(out[0]);
  EXPECT_EQ(out[0].error().Text(),
            "process: cannot start /nonexistent/source-highlight: No such file or directory");
}

// A stand-in for the program: counts its runs in a file, and echoes its input as the
// program's output would hold it, or with a word changed.
class StandIn : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/highlighter-test.XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    dir_ = dir;
    program_ = dir_ + "/program";
    std::ofstream(program_) << "#!/bin/sh\n"
                               "echo run >> "
                            << dir_
                            << "/runs\n"
                               "printf '<pre><tt>'\n"
                               "/bin/sed 's/lie/truth/'\n"
                               "printf '</tt></pre>'\n";
    ::chmod(program_.c_str(), 0700);
  }
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }

  int Runs() {
    std::ifstream in(dir_ + "/runs");
    int n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
  }

  std::string dir_, program_;
};

TEST_F(StandIn, RecentBlocksComeFromTheCache) {
  Highlighter highlighter({.program = program_});
  const Block blocks[] = {{"go", "one"}, {"go", "two"}, {"python", "one"}};
  for (int round = 0; round < 3; ++round) {
    auto out = highlighter.Highlight(blocks);
    for (const auto& o : out) ASSERT_TRUE(o) << o.error().Text();
    EXPECT_EQ(*out[1], "two");
  }
  EXPECT_EQ(Runs(), 3);  // once per language and code
}

TEST_F(StandIn, OutputThatChangesTheCodeIsRefusedAndNotKept) {
  Highlighter highlighter({.program = program_});
  const Block block{"go", "a lie"};
  for (int round = 0; round < 2; ++round) {
    auto out = highlighter.Highlight(std::span(&block, 1));
    ASSERT_FALSE(out[0]);
    EXPECT_EQ(out[0].error().Text(), "highlight: the program's output does not match the code");
  }
  EXPECT_EQ(Runs(), 2);
}

}  // namespace
}  // namespace platform::highlight
