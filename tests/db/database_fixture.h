#pragma once
// Tests of the PostgreSQL client and the repositories against the server that scripts/test
// starts: each test gets a database of its own (tests/support/test_database.h), made from the
// template before the test and dropped after it, so every test starts from empty tables whose
// ids begin at 1.

#include <gtest/gtest.h>

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/pg/db.h"
#include "tests/support/test_database.h"

namespace blog::testing {

class DatabaseTest : public ::testing::Test {
 protected:
  // Makes the test's database; fails the test when there is no server to make it on.
  void SetUp() override;

  // A new pool on the test's database, with `options` added to its connection string
  // (" application_name=x"). Null, with the test failed, when it cannot be opened.
  std::shared_ptr<platform::pg::DB> OpenPool(const std::string& options = "") const;
  // Runs one statement with bound `args` in the background context, on a pool of its own so
  // that the pools under test keep their own counts; fails the current test on an error.
  void MustExec(const std::string& sql, std::initializer_list<platform::pg::Arg> args = {});
  // The texts of the statements logged for the test's database from log offset `from` on
  // (TestDatabase::LogEnd()), in order.
  std::vector<std::string> StatementTexts(std::size_t from) const;

  std::optional<blog::tests::TestDatabase> tdb_;

 private:
  std::shared_ptr<platform::pg::DB> setup_pool_;
};

}  // namespace blog::testing
