// The statement-log reader on a small log written the way the test server writes it: two
// backends of one database, another database, statements and values over several lines.

#include "tests/support/statement_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace blog::tests {
namespace {

using Params = std::vector<std::optional<std::string>>;

// Backend 101's values arrive after 202's DELETE, so matching them to the latest statement overall
// would fail. The second value breaks inside its quotes and goes on with " = " and a doubled
// quote, which must not end it. The ERROR and STATEMENT lines must add no entry.
constexpr std::string_view kLog =
    "2026-12-20 10:00:00.001 UTC [101] db=blog LOG:  statement: BEGIN\n"
    "2026-12-20 10:00:00.002 UTC [101] db=blog LOG:  execute <unnamed>: SELECT id\n"
    "\tFROM article\n"
    "\tWHERE url = $1 AND title = $2\n"
    // Another backend's statement comes between a statement and its values.
    "2026-12-20 10:00:00.003 UTC [202] db=blog LOG:  execute s1: DELETE FROM tag WHERE id = $1\n"
    "2026-12-20 10:00:00.004 UTC [101] db=blog DETAIL:  parameters: $1 = 'it''s', $2 = 'two\n"
    "\tlines, = '' here'\n"
    "2026-12-20 10:00:00.005 UTC [202] db=blog DETAIL:  parameters: $1 = NULL\n"
    "2026-12-20 10:00:00.006 UTC [303] db=other LOG:  statement: DROP TABLE article\n"
    "\tCASCADE\n"
    "2026-12-20 10:00:00.007 UTC [303] db=other LOG:  execute <unnamed>: SELECT $1\n"
    "2026-12-20 10:00:00.008 UTC [303] db=other DETAIL:  parameters: $1 = 'x'\n"
    "2026-12-20 10:00:00.009 UTC [101] db=blog LOG:  execute <unnamed>: SELECT 1\n"
    "2026-12-20 10:00:00.010 UTC [101] db=blog LOG:  statement: COMMIT\n"
    "2026-12-20 10:00:00.011 UTC [101] db=blog ERROR:  syntax error at or near \"SELEC\"\n"
    "2026-12-20 10:00:00.012 UTC [101] db=blog STATEMENT:  SELEC 1\n"
    "2026-12-20 10:00:00.013 UTC [404] db=blogs LOG:  statement: SELECT 'a prefix of blog'\n";

// Each test starts from a newly written file; the process id in its name keeps test processes that
// run at once apart.
class StatementLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = (std::filesystem::temp_directory_path() /
             ("statement_log_test_" + std::to_string(::getpid()) + ".log"))
                .string();
    // The temporary stream closes at the end of this statement, so the text is on disk before a
    // test reads it. Binary mode keeps the file exactly kLog.size() bytes long.
    std::ofstream(path_, std::ios::binary) << kLog;
  }
  void TearDown() override { std::filesystem::remove(path_); }
  std::string path_;
};

TEST_F(StatementLogTest, StatementsOfOneDatabaseWithTheirValues) {
  const auto got = ReadStatementLog(path_, "blog");
  // BEGIN, SELECT id, DELETE, SELECT 1 and COMMIT. An assertion, since the indexing below needs
  // all five.
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0].text, "BEGIN");
  EXPECT_TRUE(got[0].params.empty());
  EXPECT_EQ(got[1].text, "SELECT id\nFROM article\nWHERE url = $1 AND title = $2");
  // The outer parentheses keep the commas in the braces from splitting the macro's arguments.
  EXPECT_EQ(got[1].params, (Params{"it's", "two\nlines, = ' here"}));
  EXPECT_EQ(got[2].text, "DELETE FROM tag WHERE id = $1");
  EXPECT_EQ(got[2].params, (Params{std::nullopt}));
  EXPECT_EQ(got[3].text, "SELECT 1");
  // No DETAIL line follows SELECT 1 before the same backend's COMMIT, so it stays without values.
  EXPECT_TRUE(got[3].params.empty());
  EXPECT_EQ(got[4].text, "COMMIT");

  const auto other = ReadStatementLog(path_, "other");
  ASSERT_EQ(other.size(), 2u);
  EXPECT_EQ(other[0].text, "DROP TABLE article\nCASCADE");
  EXPECT_EQ(other[1].params, (Params{"x"}));
  // Names are compared whole: "blogs" finds its own statement only, and "blo" finds nothing
  // although "blog" begins with it.
  EXPECT_EQ(ReadStatementLog(path_, "blogs").size(), 1u);
  EXPECT_TRUE(ReadStatementLog(path_, "blo").empty());
}

TEST_F(StatementLogTest, FromAMarkOnAndMissingFile) {
  EXPECT_EQ(StatementLogEnd(path_), kLog.size());
  std::ofstream(path_, std::ios::binary | std::ios::app)
      << "2026-12-20 10:00:01.000 UTC [101] db=blog LOG:  statement: SELECT 'later'\n";
  // Reading from the old end skips the five earlier blog statements and leaves just the appended
  // one.
  const auto later = ReadStatementLog(path_, "blog", kLog.size());
  ASSERT_EQ(later.size(), 1u);
  EXPECT_EQ(later[0].text, "SELECT 'later'");
  EXPECT_TRUE(ReadStatementLog(path_ + ".none", "blog").empty());
  EXPECT_EQ(StatementLogEnd(path_ + ".none"), 0u);
}

}  // namespace
}  // namespace blog::tests
