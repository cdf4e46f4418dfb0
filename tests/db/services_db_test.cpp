// services::db::Init against the real server: the connection string, the limits, the ping.

#include "internal/services/db/db.h"

#include <gtest/gtest.h>

#include "tests/db/database_fixture.h"
#include "tests/support/fake_env.h"

namespace {

using blog::testing::DatabaseTest;
using blog::testing::FakeEnv;

// Points Init at the test database's own server, so each case changes only the settings it is
// about.
class ServicesDbTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    // A fatal assertion in the base SetUp returns from that function only. Without this check the
    // lines below would go on to use tdb_ after a failed set-up.
    if (HasFatalFailure()) return;
    env_ = std::make_shared<FakeEnv>();
    env_->DBHost = tdb_->Host();
    env_->DBPort = tdb_->Port();
    env_->DBName = tdb_->Name();
    env_->DBUser = tdb_->User();
    env_->DBPassword = tdb_->Password();
  }
  std::shared_ptr<FakeEnv> env_;
};

TEST_F(ServicesDbTest, ConnStringIsPlainConcatenation) {
  FakeEnv env;
  env.DBUser = "blog";
  env.DBPassword = "p w";
  env.DBName = "blog db";
  env.DBHost = "localhost";
  env.DBPort = "5432";
  // Values are joined without quoting, so the blank in "p w" reaches the string as it is. With
  // DBSSLMode not set by the test, sslmode comes out as disable.
  EXPECT_EQ(blog::services::db::ConnString(env),
            "user=blog password=p w dbname=blog db host=localhost port=5432 sslmode=disable");
  env.DBSSLMode = "verify-full";
  EXPECT_EQ(blog::services::db::ConnString(env),
            "user=blog password=p w dbname=blog db host=localhost port=5432 sslmode=verify-full");
}

TEST_F(ServicesDbTest, InitPingsAndSetsTheLimits) {
  env_->DBMaxOpenConns = 5;
  // Ten idle connections is more than the five that may be open, which makes the cut in max_idle
  // visible below.
  env_->DBMaxIdleConns = 10;
  env_->DBMaxConnLifetime = 60;
  env_->DBMaxIdleConnLifetime = 30;
  // Taken before Init, so the log read back holds only what Init itself sent.
  const auto mark = tdb_->LogEnd();
  auto db = blog::services::db::Init(env_);
  ASSERT_TRUE(db) << db.error().Text();
  const auto st = (*db)->GetStats();
  EXPECT_EQ(st.max_open, 5);
  EXPECT_EQ(st.max_idle, 5);  // cut to the open limit
  EXPECT_EQ(st.open, 1);      // the ping's connection, kept idle
  EXPECT_EQ(st.idle, 1);
  const auto logged = tdb_->Statements(mark);
  // Fatal, because logged[0] must not be read from an empty list.
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].text, ";");
}

TEST_F(ServicesDbTest, ZeroOrNegativeSettingsKeepThePoolDefaults) {
  env_->DBMaxOpenConns = 0;
  env_->DBMaxIdleConns = -3;
  env_->DBMaxConnLifetime = -1;
  auto db = blog::services::db::Init(env_);
  ASSERT_TRUE(db) << db.error().Text();
  EXPECT_EQ((*db)->GetStats().max_open, 0);
  // The setting of -3 does not reach the pool, which stays at 2.
  EXPECT_EQ((*db)->GetStats().max_idle, 2);
}

TEST_F(ServicesDbTest, ErrorsComeBackAsTheClientGaveThem) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing.
    void (*change)(FakeEnv&);
    const char* text;
  };
  const Case cases[] = {
      {"server down", [](FakeEnv& e) { e.DBPort = "1"; }, "Connection refused"},
      {"wrong password", [](FakeEnv& e) { e.DBPassword = "wrong"; },
       "password authentication failed for user"},
      // Unquoted: the blank after "password=" is skipped and "dbname=..." becomes the
      // password, so the server refuses it.
      {"empty password", [](FakeEnv& e) { e.DBPassword = ""; },
       "password authentication failed for user"},
      {"malformed string", [](FakeEnv& e) { e.DBName = "'x"; }, "unterminated quoted string"},
  };
  for (const auto& c : cases) {
    // Each case changes its own copy, so a wrong port or password does not carry over into the
    // next one.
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
