/*
 * Turns the configuration into a connected PostgreSQL pool. Init builds the connection string,
 * opens the pool on it, applies the settings and hands the pool out only once a ping has
 * succeeded. A numeric setting of 0 or below is skipped, which leaves the pool's own value in
 * force. The helpers clamp large numbers before they reach the pool's narrower types.
 */
#include "internal/services/db/db.h"

#include <chrono>
#include <limits>

#include "platform/log/log.h"

namespace blog::services::db {

using platform::error::Fail;

std::string ConnString(const interfaces::Env& env) {
  std::string s = "user=";
  s += env.GetDBUser();
  // The blank that opens this and each later key separates the pairs.
  s += " password=";
  s += env.GetDBPassword();
  s += " dbname=";
  s += env.GetDBName();
  s += " host=";
  s += env.GetDBHost();
  s += " port=";
  s += env.GetDBPort();
  s += " sslmode=";
  s += env.GetDBSSLMode();
  return s;
}

namespace {

// Clamps the upper end only, as callers pass values already found to be above 0; with a 32-bit
// int, 3000000000 becomes 2147483647.
int ToInt(std::int64_t n) {
  return n > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                             : static_cast<int>(n);
}

// Seconds as a duration, saturating instead of overflowing for absurdly large settings.
std::chrono::nanoseconds Seconds(std::int64_t s) {
  // The most whole seconds a 64-bit nanosecond count holds: 9223372036, about 292 years, so
  // 10000000000 is cut to that.
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max() / 1'000'000'000;
  return std::chrono::seconds(s > kMax ? kMax : s);
}

}  // namespace

const std::string_view kUnlimitedWarning =
    "db: warning: DB_MAX_OPEN_CONNS is 0, so the pool opens a connection for every request "
    "that asks and may use up the database server's connection slots; set a limit";

platform::error::Result<std::shared_ptr<platform::pg::DB>> Init(
    const std::shared_ptr<const interfaces::Env>& env) {
  if (!env) return Fail("db: no configuration");
  auto db = platform::pg::DB::Open("postgres", ConnString(*env));
  if (!db) return Fail(db.error());
  if (env->GetDBMaxOpenConns() > 0) (*db)->SetMaxOpenConns(ToInt(env->GetDBMaxOpenConns()));
  if (env->GetDBMaxIdleConns() > 0) (*db)->SetMaxIdleConns(ToInt(env->GetDBMaxIdleConns()));
  if (env->GetDBMaxConnLifetime() > 0) {
    (*db)->SetConnMaxLifetime(Seconds(env->GetDBMaxConnLifetime()));
  }
  if (env->GetDBMaxIdleConnLifetime() > 0) {
    (*db)->SetConnMaxIdleTime(Seconds(env->GetDBMaxIdleConnLifetime()));
  }
  // Sent by every connection, the ping's first one included.
  if (env->GetDBStatementTimeout() > 0) {
    (*db)->SetStatementTimeout(std::chrono::duration_cast<std::chrono::milliseconds>(
        Seconds(env->GetDBStatementTimeout())));
  }
  if (!env->GetTimeZone().empty()) (*db)->SetTimeZone(env->GetTimeZone());
  // A wrong host or password fails the start here, not at the first query.
  if (auto s = (*db)->Ping(platform::async::Context::Background()); !s) return Fail(s.error());
  // Only after the ping, which waits as long as the system's connection attempt lasts.
  if (env->GetDBConnectTimeout() > 0) (*db)->SetConnectTimeout(Seconds(env->GetDBConnectTimeout()));
  if (env->GetDBPoolWaitTimeout() > 0) (*db)->SetWaitTimeout(Seconds(env->GetDBPoolWaitTimeout()));
  // Reached only after a successful ping; negative limits count as none too.
  if (env->GetDBMaxOpenConns() <= 0) platform::log::Print(kUnlimitedWarning);
  return *db;
}

}  // namespace blog::services::db
