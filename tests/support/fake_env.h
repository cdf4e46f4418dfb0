#pragma once
// Settings for tests that build services without a settings file: every setting is a plain
// public field, empty or 0 unless a test sets it. New settings get a field here, with the
// default the real configuration gives them.

#include <cstdint>
#include <string>

#include "internal/interfaces/env.h"

namespace blog::testing {

struct FakeEnv final : blog::interfaces::Env {
  std::string AppPort, DBHost, DBPort, DBName, DBUser, DBPassword;
  std::int64_t DBMaxOpenConns = 0, DBMaxIdleConns = 0, DBMaxConnLifetime = 0,
               DBMaxIdleConnLifetime = 0;
  std::string CORSAllowOrigins, CORSAllowMethods, JWTSecretKey;
  std::int64_t JWTLifeTime = 0;
  std::string BasicAuthUser, BasicAuthPassword;
  std::string SMTPHost, SMTPPort, SMTPUser, SMTPPassword, ErrorsEmail, GAKey;
  std::int64_t StaticVersion = 0;
  std::string PublicURL;
  std::int64_t DBStatementTimeout = 10, DBPoolWaitTimeout = 5, DBConnectTimeout = 5;
  std::int64_t HTTPDrainSeconds = 10;
  std::int64_t CacheUnsyncedMaxAge = 5;
  std::string AccessLog;
  std::string AppHost;
  std::string DBSSLMode = "disable";
  std::int64_t HTTPThreads = 0;
  std::string PageCache = "on";
  std::int64_t PageCacheMaxMB = 256;
  std::int64_t HTTPSendMaxMB = 256;

  const std::string& GetAppPort() const override { return AppPort; }
  const std::string& GetDBHost() const override { return DBHost; }
  const std::string& GetDBPort() const override { return DBPort; }
  const std::string& GetDBName() const override { return DBName; }
  const std::string& GetDBUser() const override { return DBUser; }
  const std::string& GetDBPassword() const override { return DBPassword; }
  std::int64_t GetDBMaxOpenConns() const override { return DBMaxOpenConns; }
  std::int64_t GetDBMaxIdleConns() const override { return DBMaxIdleConns; }
  std::int64_t GetDBMaxConnLifetime() const override { return DBMaxConnLifetime; }
  std::int64_t GetDBMaxIdleConnLifetime() const override { return DBMaxIdleConnLifetime; }
  const std::string& GetCORSAllowOrigins() const override { return CORSAllowOrigins; }
  const std::string& GetCORSAllowMethods() const override { return CORSAllowMethods; }
  const std::string& GetJWTSecretKey() const override { return JWTSecretKey; }
  std::int64_t GetJWTLifetime() const override { return JWTLifeTime; }
  const std::string& GetBasicAuthUser() const override { return BasicAuthUser; }
  const std::string& GetBasicAuthPassword() const override { return BasicAuthPassword; }
  const std::string& GetSMTPHost() const override { return SMTPHost; }
  const std::string& GetSMTPPort() const override { return SMTPPort; }
  const std::string& GetSMTPUser() const override { return SMTPUser; }
  const std::string& GetSMTPPassword() const override { return SMTPPassword; }
  const std::string& GetErrorsEmail() const override { return ErrorsEmail; }
  const std::string& GetGAKey() const override { return GAKey; }
  std::int64_t GetStaticVersion() const override { return StaticVersion; }
  const std::string& GetPublicURL() const override { return PublicURL; }
  std::int64_t GetDBStatementTimeout() const override { return DBStatementTimeout; }
  std::int64_t GetDBPoolWaitTimeout() const override { return DBPoolWaitTimeout; }
  std::int64_t GetDBConnectTimeout() const override { return DBConnectTimeout; }
  std::int64_t GetHTTPDrainSeconds() const override { return HTTPDrainSeconds; }
  std::int64_t GetCacheUnsyncedMaxAge() const override { return CacheUnsyncedMaxAge; }
  const std::string& GetAccessLog() const override { return AccessLog; }
  const std::string& GetAppHost() const override { return AppHost; }
  const std::string& GetDBSSLMode() const override { return DBSSLMode; }
  std::int64_t GetHTTPThreads() const override { return HTTPThreads; }
  const std::string& GetPageCache() const override { return PageCache; }
  std::int64_t GetPageCacheMaxMB() const override { return PageCacheMaxMB; }
  std::int64_t GetHTTPSendMaxMB() const override { return HTTPSendMaxMB; }
};

}  // namespace blog::testing
