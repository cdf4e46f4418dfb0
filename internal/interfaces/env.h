#pragma once
// The configuration: one typed record of every setting, read and checked once at start-up
// (internal/services/env), then read-only. Every getter returns its field unchanged; any
// thread may call the getters without locking once the record is shared as const.
//
// Every setting is declared once, as one line of BLOG_SETTINGS below: that line makes the
// field (with its default as initializer), the getter, the settings-file key, and the check
// that services/env applies when it reads the file. To add a setting:
//   1. add its line here, in the order of README's settings tables;
//   2. add its row, with the default, to README's table and a line to .env.example.
// Nothing else: the reader, its checks, its error message and test records made with
// `Env{}` all follow from the line.

#include <cstdint>
#include <string>

namespace blog::interfaces {

// X(TYPE, NAME, KEY, DEFAULT, CHECK)
//   TYPE     Text (UTF-8, taken as written) or Integer (signed 64-bit; services/env::ParseInt)
//   NAME     the field, and after "Get" the getter (GetAppPort)
//   KEY      the settings-file key, exactly so
//   DEFAULT  the value when the file leaves the key out or gives it empty; the first 23
//            settings have none ("" or 0)
//   CHECK    what else the value must be, checked by services/env (its checks.h): Any,
//            Between(lo, hi), OneOf("a", "b"), Port, Ports, IPv4, IPList, Origin,
//            TimeZoneName, WebhookTargets. What settings need of each other is checked there
//            too, after every one has passed its own (env.h: Together).
#define BLOG_SETTINGS(X)                                                                 \
  X(Text, AppPort, "APP_PORT", "", Port)                                                 \
  X(Text, DBHost, "DB_HOST", "", Any)                                                    \
  X(Text, DBPort, "DB_PORT", "", Ports)                                                  \
  X(Text, DBName, "DB_NAME", "", Any)                                                    \
  X(Text, DBUser, "DB_USER", "", Any)                                                    \
  X(Text, DBPassword, "DB_PASSWORD", "", Any)                                            \
  X(Integer, DBMaxOpenConns, "DB_MAX_OPEN_CONNS", 0, Any)                                \
  X(Integer, DBMaxIdleConns, "DB_MAX_IDLE_CONNS", 0, Any)                                \
  X(Integer, DBMaxConnLifetime, "DB_MAX_CONN_LIFETIME", 0, Any)          /* seconds */   \
  X(Integer, DBMaxIdleConnLifetime, "DB_MAX_IDLE_CONN_LIFETIME", 0, Any) /* seconds */   \
  X(Text, CORSAllowOrigins, "CORS_ALLOW_ORIGING", "", Any)                               \
  X(Text, CORSAllowMethods, "CORS_ALLOW_METHODS", "", Any)                               \
  X(Text, JWTSecretKey, "JWT_SECRET_KEY", "", Any)                                       \
  X(Integer, JWTLifetime, "JWT_LIFETIME", 0, Any)                                        \
  X(Text, BasicAuthUser, "BASIC_AUTH_USER", "", Any)                                     \
  X(Text, BasicAuthPassword, "BASIC_AUTH_PASSWORD", "", Any)                             \
  X(Text, SMTPHost, "SMTP_HOST", "", Any)                                                \
  X(Text, SMTPPort, "SMTP_PORT", "", Any)                                                \
  X(Text, SMTPUser, "SMTP_USER", "", Any)                                                \
  X(Text, SMTPPassword, "SMTP_PASSWORD", "", Any)                                        \
  X(Text, ErrorsEmail, "ERRORS_EMAIL", "", Any)                                          \
  X(Text, GAKey, "GA_KEY", "", Any)                                                      \
  X(Integer, StaticVersion, "STATIC_VERSION", 0, Any)                                    \
  /* Settings added since, each with its default. */                                     \
  X(Text, PublicURL, "PUBLIC_URL", "", Origin)                                           \
  X(Integer, DBStatementTimeout, "DB_STATEMENT_TIMEOUT", 10, Any) /* seconds, 0: none */ \
  X(Integer, DBPoolWaitTimeout, "DB_POOL_WAIT_TIMEOUT", 5, Any)   /* seconds, 0: none */ \
  X(Integer, DBConnectTimeout, "DB_CONNECT_TIMEOUT", 5, Any)      /* seconds, 0: none */ \
  X(Integer, HTTPDrainSeconds, "HTTP_DRAIN_SECONDS", 10, Between(0, 3600))               \
  X(Integer, CacheUnsyncedMaxAge, "CACHE_UNSYNCED_MAX_AGE", 5, Between(1, 3600))         \
  X(Text, AccessLog, "ACCESS_LOG", "", Any) /* empty, "stdout" or a file path */         \
  X(Text, AppHost, "APP_HOST", "", IPv4)                                                 \
  X(Text, DBSSLMode, "DB_SSLMODE", "disable",                                            \
    OneOf("disable", "allow", "prefer", "require", "verify-ca", "verify-full"))          \
  X(Integer, HTTPThreads, "HTTP_THREADS", 0, Between(0, 1024)) /* 0: one per core */     \
  X(Text, PageCache, "PAGE_CACHE", "on", OneOf("on", "off"))                             \
  /* The IANA zone dates are shown in (the database sessions' TimeZone); empty: the */   \
  /* database's own. */                                                                  \
  X(Text, TimeZone, "TIMEZONE", "", TimeZoneName)                                        \
  /* Items per page of the article lists; 0: every item on one page. */                  \
  X(Integer, PageSize, "PAGE_SIZE", 0, Between(0, 1000))                                 \
  /* The site's identity: the title of every page, the site's description, the author */ \
  /* of structured data, the share picture of pages without one (a path or a URL). */    \
  X(Text, SiteTitle, "SITE_TITLE", "Кворвейл — заметки программиста", Any)               \
  X(Text, SiteDescription, "SITE_DESCRIPTION",                                           \
    "Личный блог о программировании: C++, PostgreSQL, Linux", Any)                       \
  X(Text, SiteAuthor, "SITE_AUTHOR", "Кворвейл", Any)                                    \
  X(Text, SiteImage, "SITE_IMAGE", "/img/share.jpg", Any)                                \
  /* The longest a search's statement may run, in milliseconds. */                       \
  X(Integer, SearchTimeoutMs, "SEARCH_TIMEOUT_MS", 1000, Between(1, 60000))              \
  /* New articles by mail to readers who subscribe: "on" needs the SMTP settings, a */   \
  /* PUBLIC_URL with https:// and NEWSLETTER_SECRET (services/env: Together). At most */ \
  /* NEWSLETTER_PER_MINUTE mails a minute, every instance together. */                   \
  X(Text, Newsletter, "NEWSLETTER", "off", OneOf("on", "off"))                           \
  X(Integer, NewsletterPerMinute, "NEWSLETTER_PER_MINUTE", 60, Between(1, 10000))        \
  X(Text, NewsletterSecret, "NEWSLETTER_SECRET", "", Any) /* signs the links to leave */ \
  /* Addresses called on every first publication (comma-separated), and the key that */  \
  /* signs their calls. */                                                               \
  X(Text, WebhookURLs, "WEBHOOK_URLS", "", WebhookTargets)                               \
  X(Text, WebhookSecret, "WEBHOOK_SECRET", "", Any)                                      \
  /* Reverse proxies whose X-Forwarded-For names the client (comma-separated). */        \
  X(Text, TrustedProxies, "TRUSTED_PROXIES", "127.0.0.1,::1", IPList)                   \
  X(Integer, PageCacheMaxMB, "PAGE_CACHE_MAX_MB", 256, Between(1, 1 << 20)) /* MiB */    \
  X(Integer, HTTPSendMaxMB, "HTTP_SEND_MAX_MB", 256, Between(1, 1 << 20))   /* MiB */    \
  /* Picture processing: pictures processed at once, uploads waiting their turn (more: */ \
  /* 503), the longest an upload may take, waiting and processing, in seconds. */          \
  X(Integer, MediaWorkers, "MEDIA_WORKERS", 1, Between(1, 4))                            \
  X(Integer, MediaQueue, "MEDIA_QUEUE", 8, Between(1, 1000))                             \
  X(Integer, MediaTimeout, "MEDIA_TIMEOUT", 30, Between(1, 600))

struct Env {
  using Text = std::string;
  using Integer = std::int64_t;

#define BLOG_SETTING_FIELD(TYPE, NAME, KEY, DEFAULT, CHECK) TYPE NAME = DEFAULT;
  BLOG_SETTINGS(BLOG_SETTING_FIELD)
#undef BLOG_SETTING_FIELD

#define BLOG_SETTING_GETTER(TYPE, NAME, KEY, DEFAULT, CHECK) \
  const TYPE& Get##NAME() const {                            \
    return NAME;                                             \
  }
  BLOG_SETTINGS(BLOG_SETTING_GETTER)
#undef BLOG_SETTING_GETTER
};

}  // namespace blog::interfaces
