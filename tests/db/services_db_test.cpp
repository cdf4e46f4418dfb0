// services::db::Init against the real server: the connection string, the limits, the ping.

#include "internal/services/db/db.h"

#include <gtest/gtest.h>

#include "tests/db/test_database.h"

namespace {

using blog::testing::TestDatabase;

// Every setting a plain field; only the database ones matter here.
struct FakeEnv : blog::interfaces::Env {
  std::string app_port, host, port, name, user, password, empty;
  std::int64_t max_open = 0, max_idle = 0, lifetime = 0, idle_lifetime = 0;

  const std::string& GetAppPort() const override { return app_port; }
  const std::string& GetDBHost() const override { return host; }
  const std::string& GetDBPort() const override { return port; }
  const std::string& GetDBName() const override { return name; }
  const std::string& GetDBUser() const override { return user; }
  const std::string& GetDBPassword() const override { return password; }
  std::int64_t GetDBMaxOpenConns() const override { return max_open; }
  std::int64_t GetDBMaxIdleConns() const override { return max_idle; }
  std::int64_t GetDBMaxConnLifetime() const override { return lifetime; }
  std::int64_t GetDBMaxIdleConnLifetime() const override { return idle_lifetime; }
  const std::string& GetCORSAllowOrigins() const override { return empty; }
  const std::string& GetCORSAllowMethods() const override { return empty; }
  const std::string& GetJWTSecretKey() const override { return empty; }
  std::int64_t GetJWTLifetime() const override { return 0; }
  const std::string& GetBasicAuthUser() const override { return empty; }
  const std::string& GetBasicAuthPassword() const override { return empty; }
  const std::string& GetSMTPHost() const override { return empty; }
  const std::string& GetSMTPPort() const override { return empty; }
  const std::string& GetSMTPUser() const override { return empty; }
  const std::string& GetSMTPPassword() const override { return empty; }
  const std::string& GetErrorsEmail() const override { return empty; }
  const std::string& GetGAKey() const override { return empty; }
  std::int64_t GetStaticVersion() const override { return 0; }
};

class ServicesDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = TestDatabase::Get();
    if (!db) GTEST_FAIL() << db.error().Text();
    tdb_ = *db;
    const std::string conninfo = tdb_->ConnInfo();
    // The test database's settings, taken back out of its connection string.
    auto field = [&](const std::string& key) {
      const auto at = conninfo.find(key + "=");
      const auto start = at + key.size() + 1;
      return conninfo.substr(start, conninfo.find(' ', start) - start);
    };
    env_ = std::make_shared<FakeEnv>();
    env_->host = field("host");
    env_->port = field("port");
    env_->name = field("dbname");
    env_->user = field("user");
    env_->password = field("password");
  }
  TestDatabase* tdb_ = nullptr;
  std::shared_ptr<FakeEnv> env_;
};

TEST_F(ServicesDbTest, ConnStringIsPlainConcatenation) {
  FakeEnv env;
  env.user = "blog";
  env.password = "p w";
  env.name = "blog db";
  env.host = "localhost";
  env.port = "5432";
  EXPECT_EQ(blog::services::db::ConnString(env),
            "user=blog password=p w dbname=blog db host=localhost port=5432 sslmode=disable");
}

TEST_F(ServicesDbTest, InitPingsAndSetsTheLimits) {
  env_->max_open = 5;
  env_->max_idle = 10;
  env_->lifetime = 60;
  env_->idle_lifetime = 30;
  const auto mark = tdb_->LogMark();
  auto db = blog::services::db::Init(env_);
  ASSERT_TRUE(db) << db.error().Text();
  const auto st = (*db)->GetStats();
  EXPECT_EQ(st.max_open, 5);
  EXPECT_EQ(st.max_idle, 5);  // cut to the open limit
  EXPECT_EQ(st.open, 1);      // the ping's connection, kept idle
  EXPECT_EQ(st.idle, 1);
  const auto logged = tdb_->StatementsSince(mark);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].text, ";");
}

TEST_F(ServicesDbTest, ZeroOrNegativeSettingsKeepThePoolDefaults) {
  env_->max_open = 0;
  env_->max_idle = -3;
  env_->lifetime = -1;
  auto db = blog::services::db::Init(env_);
  ASSERT_TRUE(db) << db.error().Text();
  EXPECT_EQ((*db)->GetStats().max_open, 0);
  EXPECT_EQ((*db)->GetStats().max_idle, 2);
}

TEST_F(ServicesDbTest, ErrorsComeBackAsTheClientGaveThem) {
  struct Case {
    const char* what;
    void (*change)(FakeEnv&);
    const char* text;
  };
  const Case cases[] = {
      {"server down", [](FakeEnv& e) { e.port = "1"; }, "Connection refused"},
      {"wrong password", [](FakeEnv& e) { e.password = "wrong"; },
       "password authentication failed for user"},
      // Unquoted: the blank after "password=" is skipped and "dbname=..." becomes the
      // password, so the server refuses it.
      {"empty password", [](FakeEnv& e) { e.password = ""; },
       "password authentication failed for user"},
      {"malformed string", [](FakeEnv& e) { e.name = "'x"; }, "unterminated quoted string"},
  };
  for (const auto& c : cases) {
    auto env = std::make_shared<FakeEnv>(*env_);
    c.change(*env);
    auto db = blog::services::db::Init(env);
    ASSERT_FALSE(db) << c.what;
    EXPECT_NE(db.error().Text().find(c.text), std::string::npos)
        << c.what << ": " << db.error().Text();
  }
  EXPECT_FALSE(blog::services::db::Init(nullptr));
}

}  // namespace
