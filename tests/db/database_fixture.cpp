/*
 * Each test works on a database that SetUp creates and keeps in tdb_; pools are opened from its
 * connection string and logged statements are read back through it, so nothing else here may be
 * called before SetUp has succeeded.
 */
#include "tests/db/database_fixture.h"

namespace blog::testing {

void DatabaseTest::SetUp() {
  auto db = blog::tests::TestDatabase::Create("db");
  if (!db) GTEST_FAIL() << db.error().Text();
  tdb_.emplace(std::move(*db));
}

std::shared_ptr<platform::pg::DB> DatabaseTest::OpenPool(const std::string& options) const {
  auto db = platform::pg::DB::Open("postgres", tdb_->ConnInfo() + options);
  if (!db) {
    ADD_FAILURE() << db.error().Text();
    return nullptr;
  }
  return *db;
}

void DatabaseTest::MustExec(const std::string& sql, std::initializer_list<platform::pg::Arg> args) {
  // Opened on first use and kept for later calls; if opening fails, OpenPool has already recorded
  // the failure and the statement is skipped.
  if (!setup_pool_) setup_pool_ = OpenPool();
  if (!setup_pool_) return;
  auto s = setup_pool_->Exec(platform::async::Context::Background(), sql,
                             std::span<const platform::pg::Arg>(args.begin(), args.size()));
  if (!s) ADD_FAILURE() << sql << ": " << s.error().Text();
}

std::vector<std::string> DatabaseTest::StatementTexts(std::size_t from) const {
  std::vector<std::string> texts;
  for (auto& s : tdb_->Statements(from)) texts.push_back(std::move(s.text));
  return texts;
}

}  // namespace blog::testing
