#pragma once
// The configuration, read once at start-up (see internal/services/env). Every getter returns
// its setting unchanged; an absent setting is the empty text or 0. Read-only after Init, so
// any thread may call the getters without locking.

#include <cstdint>
#include <string>

namespace blog::interfaces {

class Env {
 public:
  virtual ~Env() = default;

  virtual const std::string& GetAppPort() const = 0;
  virtual const std::string& GetDBHost() const = 0;
  virtual const std::string& GetDBPort() const = 0;
  virtual const std::string& GetDBName() const = 0;
  virtual const std::string& GetDBUser() const = 0;
  virtual const std::string& GetDBPassword() const = 0;
  virtual std::int64_t GetDBMaxOpenConns() const = 0;
  virtual std::int64_t GetDBMaxIdleConns() const = 0;
  virtual std::int64_t GetDBMaxConnLifetime() const = 0;      // seconds
  virtual std::int64_t GetDBMaxIdleConnLifetime() const = 0;  // seconds
  virtual const std::string& GetCORSAllowOrigins() const = 0;
  virtual const std::string& GetCORSAllowMethods() const = 0;
  virtual const std::string& GetJWTSecretKey() const = 0;
  virtual std::int64_t GetJWTLifetime() const = 0;
  virtual const std::string& GetBasicAuthUser() const = 0;
  virtual const std::string& GetBasicAuthPassword() const = 0;
  virtual const std::string& GetSMTPHost() const = 0;
  virtual const std::string& GetSMTPPort() const = 0;
  virtual const std::string& GetSMTPUser() const = 0;
  virtual const std::string& GetSMTPPassword() const = 0;
  virtual const std::string& GetErrorsEmail() const = 0;
  virtual const std::string& GetGAKey() const = 0;
  virtual std::int64_t GetStaticVersion() const = 0;

  // Settings added after the first 23; each has a default (README), used when the file leaves
  // the key out or empty.

  // The site's public origin ("https://quorvale.ru"), no path; empty: not configured.
  virtual const std::string& GetPublicURL() const = 0;
  // Database bounds in seconds, each 0 (or below) for none. The longest a statement may run
  // (sent as statement_timeout; default 10); the longest a request waits for a free pooled
  // connection (default 5); the longest opening a new connection may take (default 5).
  virtual std::int64_t GetDBStatementTimeout() const = 0;
  virtual std::int64_t GetDBPoolWaitTimeout() const = 0;
  virtual std::int64_t GetDBConnectTimeout() const = 0;
  // How long a graceful stop lets requests in flight finish, in seconds (default 10).
  virtual std::int64_t GetHTTPDrainSeconds() const = 0;
  // How long cached pages are kept, in seconds, while the instance is not listening for the
  // other instances' changes (default 5).
  virtual std::int64_t GetCacheUnsyncedMaxAge() const = 0;
  // Where the access log goes: empty for none (the default), "stdout", or a file path.
  virtual const std::string& GetAccessLog() const = 0;
  // The IPv4 address to listen on, such as "127.0.0.1" behind a proxy on the same machine;
  // empty: every IPv4 interface (the default).
  virtual const std::string& GetAppHost() const = 0;
  // libpq's sslmode for the database connections: "disable" (the default), "allow",
  // "prefer", "require", "verify-ca" or "verify-full".
  virtual const std::string& GetDBSSLMode() const = 0;
  // I/O threads of the HTTP server; 0 (the default): one per core the process may use.
  virtual std::int64_t GetHTTPThreads() const = 0;
  // Whether public pages are kept in the page cache: "on" (the default) or "off" (every page
  // is built from the database for every request).
  virtual const std::string& GetPageCache() const = 0;
  // The most memory the page cache holds, in MiB (1 to 1048576; default 256): past it the
  // least recently used pages go first.
  virtual std::int64_t GetPageCacheMaxMB() const = 0;
  // The most bytes of answers that may wait for slow clients to read them, over all
  // connections, in MiB (1 to 1048576; default 256): past it large answers get 503.
  virtual std::int64_t GetHTTPSendMaxMB() const = 0;
};

}  // namespace blog::interfaces
