// scripts/migrate against the real server, on migration folders of a test's own: the script is
// copied into a scratch tree (it finds db/migrations beside its own folder) and applied to an
// empty database of the test's own, so that what it applied, or left alone, can be read back.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_database.h"

namespace {

namespace fs = std::filesystem;
using blog::tests::TestDatabase;

struct Outcome {
  int status = -1;
  std::string out, err;
};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// `text` in single quotes for the shell.
std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

class MigrateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = TestDatabase::Create("migrate");
    ASSERT_TRUE(db) << db.error().Text();
    tdb_.emplace(std::move(*db));
    // Empty, as a new installation's database is: the template holds the real schema.
    ASSERT_TRUE(tdb_->Exec("DROP SCHEMA public CASCADE; CREATE SCHEMA public"));
    std::string name = (fs::temp_directory_path() / "migrate_test.XXXXXX").string();
    ASSERT_NE(::mkdtemp(name.data()), nullptr);
    root_ = name;
    fs::create_directories(root_ / "scripts");
    fs::create_directories(root_ / "db" / "migrations");
    fs::copy_file(fs::path(BLOG_SOURCE_DIR) / "scripts" / "migrate", root_ / "scripts" / "migrate");
  }
  void TearDown() override {
    std::error_code ignored;
    if (!root_.empty()) fs::remove_all(root_, ignored);
  }

  void Migration(const std::string& name, const std::string& sql) const {
    std::ofstream(root_ / "db" / "migrations" / name) << sql;
  }
  void Remove(const std::string& name) const { fs::remove(root_ / "db" / "migrations" / name); }

  Outcome Migrate(const std::string& args = "") const {
    const std::string command =
        "cd " + ShellQuoted(root_.string()) + " && PGHOST=" + ShellQuoted(tdb_->Host()) +
        " PGPORT=" + ShellQuoted(tdb_->Port()) + " PGUSER=" + ShellQuoted(tdb_->User()) +
        " PGPASSWORD=" + ShellQuoted(tdb_->Password()) +
        " PGDATABASE=" + ShellQuoted(tdb_->Name()) + " ./scripts/migrate " + args +
        " >out.txt 2>err.txt";
    Outcome run;
    const int status = std::system(command.c_str());
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = ReadFile(root_ / "out.txt");
    run.err = ReadFile(root_ / "err.txt");
    return run;
  }

  // The tables of the database, by name.
  std::vector<std::string> Tables() const {
    auto rows = tdb_->Query(
        "SELECT table_name FROM information_schema.tables WHERE table_schema = 'public' "
        "ORDER BY table_name");
    EXPECT_TRUE(rows) << rows.error().Text();
    std::vector<std::string> names;
    if (rows) {
      for (const auto& row : *rows) names.push_back(row[0]);
    }
    return names;
  }

  std::optional<TestDatabase> tdb_;
  fs::path root_;
};

TEST_F(MigrateTest, AppliesEachFileOnceInTheOrderOfItsNumber) {
  // The second needs the first: applied the other way round, it fails.
  Migration("001_one.sql", "CREATE TABLE one (id integer PRIMARY KEY);");
  Migration("002_two.sql", "CREATE TABLE two (one_id integer REFERENCES one (id));");
  const Outcome first = Migrate();
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, "migrate: applying 001_one\nmigrate: applying 002_two\n");
  EXPECT_EQ(Tables(), (std::vector<std::string>{"one", "schema_migration", "two"}));
  auto versions = tdb_->Query("SELECT version, name FROM schema_migration ORDER BY version");
  ASSERT_TRUE(versions) << versions.error().Text();
  EXPECT_EQ(*versions, (std::vector<std::vector<std::string>>{{"1", "001_one"}, {"2", "002_two"}}));

  const Outcome again = Migrate();
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, "migrate: schema up to date\n");
}

// A file that the loop would pass over, or that shares its number with another, stops the
// script before it touches the database: no table, not even the record of what was applied.
TEST_F(MigrateTest, RefusesNamesItWouldSkipBeforeApplyingAnything) {
  struct Case {
    const char* name;
    std::vector<std::string> files;  // besides 001_one.sql
    const char* args;
    const char* line;  // the whole of standard error
  };
  const Case cases[] = {
      {"two files with one number",
       {"002_two.sql", "002_also_two.sql"},
       "",
       "migrate: db/migrations/002_also_two.sql and db/migrations/002_two.sql have the same "
       "number 002: give one of them the next free number\n"},
      {"the same number, asked only for the status",
       {"002_two.sql", "002_also_two.sql"},
       "--status",
       "migrate: db/migrations/002_also_two.sql and db/migrations/002_two.sql have the same "
       "number 002: give one of them the next free number\n"},
      {"a number of two digits",
       {"02_two.sql"},
       "",
       "migrate: db/migrations/02_two.sql: name must be NNN_lower_case_name.sql\n"},
      {"a number of four digits",
       {"0002_two.sql"},
       "",
       "migrate: db/migrations/0002_two.sql: name must be NNN_lower_case_name.sql\n"},
      {"capitals after the first file",
       {"002_Two.sql"},
       "",
       "migrate: db/migrations/002_Two.sql: name must be NNN_lower_case_name.sql\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Migration("001_one.sql", "CREATE TABLE one (id integer);");
    for (const std::string& file : c.files) Migration(file, "CREATE TABLE two (id integer);");
    const Outcome run = Migrate(c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.line);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(Tables(), std::vector<std::string>{});
    for (const std::string& file : c.files) Remove(file);
  }
}

}  // namespace
