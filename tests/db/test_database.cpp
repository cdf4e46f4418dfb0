#include "tests/db/test_database.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <random>

namespace blog::testing {

using platform::async::Context;
using platform::error::Fail;
using platform::error::Result;

namespace {

std::string Env(const char* name, std::vector<std::string>& missing) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == 0) {
    missing.emplace_back(name);
    return "";
  }
  return v;
}

std::unique_ptr<TestDatabase>& Instance() {
  static std::unique_ptr<TestDatabase> db;
  return db;
}

// Drops the process's database after the last test, while libpq and OpenSSL still work
// (they are torn down by exit handlers that may run before static destructors).
class DropAtEnd : public ::testing::Environment {
 public:
  void TearDown() override { Instance().reset(); }
};
[[maybe_unused]] ::testing::Environment* const kDropAtEnd =
    ::testing::AddGlobalTestEnvironment(new DropAtEnd);

}  // namespace

Result<TestDatabase*> TestDatabase::Get() {
  static std::optional<platform::error::Error> failure;
  if (Instance()) return Instance().get();
  if (failure) return Fail(*failure);
  std::vector<std::string> missing;
  std::unique_ptr<TestDatabase> db(new TestDatabase());
  db->host_ = Env("BLOG_TEST_PG_HOST", missing);
  db->port_ = Env("BLOG_TEST_PG_PORT", missing);
  db->user_ = Env("BLOG_TEST_PG_USER", missing);
  db->password_ = Env("BLOG_TEST_PG_PASSWORD", missing);
  db->template_ = Env("BLOG_TEST_PG_TEMPLATE", missing);
  db->log_ = Env("BLOG_TEST_PG_LOG", missing);
  if (!missing.empty()) {
    std::string names;
    for (const auto& m : missing) names += (names.empty() ? "" : ", ") + m;
    failure = platform::error::Error("no PostgreSQL server for this test: set " + names +
                                     " (scripts/test starts a server and sets them)");
    return Fail(*failure);
  }
  std::random_device rd;
  db->name_ = "blog_t_" + std::to_string(::getpid()) + "_" + std::to_string(rd() % 100000);
  auto admin = platform::pg::DB::Open("postgres", db->ServerConnInfo("postgres"));
  if (!admin) return Fail(admin.error());
  if (auto s = (*admin)->Exec(Context::Background(),
                              "CREATE DATABASE " + db->name_ + " TEMPLATE " + db->template_);
      !s) {
    failure = platform::error::Wrap("creating the test database: %w", s.error());
    return Fail(*failure);
  }
  db->admin_ = db->Open();
  Instance() = std::move(db);
  return Instance().get();
}

TestDatabase::~TestDatabase() {
  admin_.reset();
  auto server = platform::pg::DB::Open("postgres", ServerConnInfo("postgres"));
  if (server) {
    (void)(*server)->Exec(Context::Background(),
                          "DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
  }
}

std::string TestDatabase::ServerConnInfo(const std::string& dbname) const {
  return "user=" + user_ + " password=" + password_ + " dbname=" + dbname + " host=" + host_ +
         " port=" + port_ + " sslmode=disable";
}

std::string TestDatabase::ConnInfo() const {
  return ServerConnInfo(name_);
}

std::shared_ptr<platform::pg::DB> TestDatabase::Open() const {
  auto db = platform::pg::DB::Open("postgres", ConnInfo());
  if (!db) {
    ADD_FAILURE() << db.error().Text();
    return nullptr;
  }
  return *db;
}

void TestDatabase::MustExec(const std::string& sql, std::span<const platform::pg::Arg> args) const {
  auto s = admin_->Exec(Context::Background(), sql, args);
  if (!s) ADD_FAILURE() << sql << ": " << s.error().Text();
}

void TestDatabase::Reset() const {
  MustExec("TRUNCATE article_tag, article, tag RESTART IDENTITY");
}

std::size_t TestDatabase::LogMark() const {
  std::ifstream in(log_, std::ios::binary | std::ios::ate);
  return in ? static_cast<std::size_t>(in.tellg()) : 0;
}

std::vector<std::optional<std::string>> ParseLoggedParams(std::string_view s) {
  std::vector<std::optional<std::string>> out;
  std::size_t pos = 0;
  while (pos < s.size()) {
    // "$n = " then NULL or a quoted value with '' for a quote
    const std::size_t eq = s.find(" = ", pos);
    if (eq == std::string_view::npos) break;
    pos = eq + 3;
    if (s.substr(pos, 4) == "NULL") {
      out.emplace_back(std::nullopt);
      pos += 4;
    } else if (pos < s.size() && s[pos] == '\'') {
      std::string v;
      ++pos;
      while (pos < s.size()) {
        if (s[pos] == '\'') {
          if (pos + 1 < s.size() && s[pos + 1] == '\'') {
            v += '\'';
            pos += 2;
            continue;
          }
          ++pos;
          break;
        }
        v += s[pos++];
      }
      out.emplace_back(std::move(v));
    } else {
      break;
    }
    if (s.substr(pos, 2) == ", ") pos += 2;
  }
  return out;
}

std::vector<LoggedStatement> TestDatabase::StatementsSince(std::size_t mark) const {
  std::ifstream in(log_, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(mark));
  const std::string tag = " db=" + name_ + " ";
  std::vector<LoggedStatement> out;
  std::string line;
  bool last_was_execute = false;
  while (std::getline(in, line)) {
    const std::size_t at = line.find(tag);
    if (at == std::string::npos) {
      if (!line.empty() && line[0] != '\t') last_was_execute = false;
      continue;
    }
    std::string_view rest = std::string_view(line).substr(at + tag.size());
    if (rest.starts_with("LOG:  statement: ")) {
      out.push_back({std::string(rest.substr(17)), {}});
      last_was_execute = false;
    } else if (rest.starts_with("LOG:  execute ")) {
      const std::size_t colon = rest.find(": ", 14);
      out.push_back({std::string(rest.substr(colon + 2)), {}});
      last_was_execute = true;
    } else if (rest.starts_with("DETAIL:  parameters: ") && last_was_execute) {
      out.back().params = ParseLoggedParams(rest.substr(21));
      last_was_execute = false;
    } else {
      last_was_execute = false;
    }
  }
  return out;
}

}  // namespace blog::testing
