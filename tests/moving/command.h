#pragma once
// The server binary run as a command (`bin/app -config PATH import ...`) on a test database of
// its own, the way an owner runs it, and what it printed.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/test_database.h"

namespace blog::tests::moving {

struct CommandResult {
  int status = -1;  // the exit status; -1 when the process did not exit normally
  std::string out, err;
};

// A fresh database and a settings file for it in a folder of the test's own.
class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs bin/app with -config and `words` after it, and waits for it (60 s at most): on the
  // test's database, or with the settings file `config`.
  CommandResult Run(const std::vector<std::string>& words);
  CommandResult RunWith(const std::filesystem::path& config, const std::vector<std::string>& words);
  // Writes a settings file for `db` at `path`.
  static void WriteSettings(const TestDatabase& db, const std::filesystem::path& path);

  std::vector<std::vector<std::string>> Rows(const std::string& sql);
  std::string Scalar(const std::string& sql);
  void Exec(const std::string& sql);

  // The test's own folder (removed after the test), and the fixtures' folder.
  const std::filesystem::path& Dir() const { return dir_; }
  static std::filesystem::path Fixture(const std::string& name);

  std::optional<TestDatabase> db_;

 private:
  std::filesystem::path dir_;
};

}  // namespace blog::tests::moving
