#include "internal/services/env/env.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/csrf/origin.h"
#include "platform/flag/flag.h"

namespace blog::services::env {

namespace err = platform::error;

namespace {

// The concrete record: private to this module; the rest of the system sees interfaces::Env.
class env final : public interfaces::Env {
 public:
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

  std::string AppPort;
  std::string DBHost;
  std::string DBPort;
  std::string DBName;
  std::string DBUser;
  std::string DBPassword;
  std::int64_t DBMaxOpenConns = 0;
  std::int64_t DBMaxIdleConns = 0;
  std::int64_t DBMaxConnLifetime = 0;
  std::int64_t DBMaxIdleConnLifetime = 0;
  std::string CORSAllowOrigins;
  std::string CORSAllowMethods;
  std::string JWTSecretKey;
  std::int64_t JWTLifeTime = 0;
  std::string BasicAuthUser;
  std::string BasicAuthPassword;
  std::string SMTPHost;
  std::string SMTPPort;
  std::string SMTPUser;
  std::string SMTPPassword;
  std::string ErrorsEmail;
  std::string GAKey;
  std::int64_t StaticVersion = 0;
  std::string PublicURL;
  std::int64_t DBStatementTimeout = 0;
  std::int64_t DBPoolWaitTimeout = 0;
  std::int64_t DBConnectTimeout = 0;
  std::int64_t HTTPDrainSeconds = 0;
  std::int64_t CacheUnsyncedMaxAge = 0;
  std::string AccessLog;
  std::string AppHost;
  std::string DBSSLMode;
  std::int64_t HTTPThreads = 0;
  std::string PageCache;
  std::int64_t PageCacheMaxMB = 0;
  std::int64_t HTTPSendMaxMB = 0;
};

// The settings in their documented order; keys exactly as documented (README). The first 23
// have no default: absent, a text is empty and an integer 0. Settings added later carry a
// `fallback`, read as if the file had said it whenever the file leaves the key out or empty.
struct Field {
  std::string_view key;
  std::string env::*text = nullptr;
  std::int64_t env::*integer = nullptr;
  std::string_view fallback = {};
};

const Field kFields[] = {
    {"APP_PORT", &env::AppPort},
    {"DB_HOST", &env::DBHost},
    {"DB_PORT", &env::DBPort},
    {"DB_NAME", &env::DBName},
    {"DB_USER", &env::DBUser},
    {"DB_PASSWORD", &env::DBPassword},
    {"DB_MAX_OPEN_CONNS", nullptr, &env::DBMaxOpenConns},
    {"DB_MAX_IDLE_CONNS", nullptr, &env::DBMaxIdleConns},
    {"DB_MAX_CONN_LIFETIME", nullptr, &env::DBMaxConnLifetime},
    {"DB_MAX_IDLE_CONN_LIFETIME", nullptr, &env::DBMaxIdleConnLifetime},
    {"CORS_ALLOW_ORIGING", &env::CORSAllowOrigins},
    {"CORS_ALLOW_METHODS", &env::CORSAllowMethods},
    {"JWT_SECRET_KEY", &env::JWTSecretKey},
    {"JWT_LIFETIME", nullptr, &env::JWTLifeTime},
    {"BASIC_AUTH_USER", &env::BasicAuthUser},
    {"BASIC_AUTH_PASSWORD", &env::BasicAuthPassword},
    {"SMTP_HOST", &env::SMTPHost},
    {"SMTP_PORT", &env::SMTPPort},
    {"SMTP_USER", &env::SMTPUser},
    {"SMTP_PASSWORD", &env::SMTPPassword},
    {"ERRORS_EMAIL", &env::ErrorsEmail},
    {"GA_KEY", &env::GAKey},
    {"STATIC_VERSION", nullptr, &env::StaticVersion},
    // Added settings, each with its default.
    {"PUBLIC_URL", &env::PublicURL, nullptr, ""},
    {"DB_STATEMENT_TIMEOUT", nullptr, &env::DBStatementTimeout, "10"},
    {"DB_POOL_WAIT_TIMEOUT", nullptr, &env::DBPoolWaitTimeout, "5"},
    {"DB_CONNECT_TIMEOUT", nullptr, &env::DBConnectTimeout, "5"},
    {"HTTP_DRAIN_SECONDS", nullptr, &env::HTTPDrainSeconds, "10"},
    {"CACHE_UNSYNCED_MAX_AGE", nullptr, &env::CacheUnsyncedMaxAge, "5"},
    {"ACCESS_LOG", &env::AccessLog, nullptr, ""},
    {"APP_HOST", &env::AppHost, nullptr, ""},
    {"DB_SSLMODE", &env::DBSSLMode, nullptr, "disable"},
    {"HTTP_THREADS", nullptr, &env::HTTPThreads, "0"},
    {"PAGE_CACHE", &env::PageCache, nullptr, "on"},
    {"PAGE_CACHE_MAX_MB", nullptr, &env::PageCacheMaxMB, "256"},
    {"HTTP_SEND_MAX_MB", nullptr, &env::HTTPSendMaxMB, "256"},
};

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// The system's reason for errno, in lower case as "no such file or directory".
std::string Reason(int code) {
  std::string reason = std::strerror(code);
  if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z')
    reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
  return reason;
}

std::mutex& CommandLineLock() {
  static std::mutex lock;
  return lock;
}
std::vector<std::string>& CommandLine() {
  static std::vector<std::string> args;
  return args;
}

constexpr std::string_view kDefaultPath = "../../.env";

}  // namespace

void SetCommandLine(int argc, const char* const* argv) {
  std::lock_guard guard(CommandLineLock());
  CommandLine().assign(argv, argv + argc);
}

err::Result<std::int64_t> ParseInt(std::string_view text) {
  const std::string_view original = text;
  auto fail = [&](std::string_view why) {
    return err::Fail("env.ParseInt: parsing " + err::Quote(original) + ": " + std::string(why));
  };
  constexpr std::string_view kSyntax = "invalid syntax";
  constexpr std::string_view kRange = "value out of range";
  if (text.empty()) return fail(kSyntax);
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return fail(kSyntax);
  const std::string_view unsigned_text = text;

  auto lower = [](char c) { return static_cast<char>(c | 0x20); };
  unsigned base = 10;
  if (text[0] == '0') {
    if (text.size() >= 3 && lower(text[1]) == 'b') {
      base = 2;
      text.remove_prefix(2);
    } else if (text.size() >= 3 && lower(text[1]) == 'o') {
      base = 8;
      text.remove_prefix(2);
    } else if (text.size() >= 3 && lower(text[1]) == 'x') {
      base = 16;
      text.remove_prefix(2);
    } else {
      base = 8;
      text.remove_prefix(1);
    }
  }

  // Accumulate as unsigned; the first overflow is a range error even if bad characters follow.
  std::uint64_t n = 0;
  bool underscores = false;
  const std::uint64_t cutoff = UINT64_MAX / base + 1;
  for (char c : text) {
    unsigned d;
    if (c == '_') {
      underscores = true;
      continue;
    } else if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (lower(c) >= 'a' && lower(c) <= 'z') {
      d = static_cast<unsigned>(lower(c) - 'a' + 10);
    } else {
      return fail(kSyntax);
    }
    if (d >= base) return fail(kSyntax);
    if (n >= cutoff) return fail(kRange);
    n *= base;
    const std::uint64_t n1 = n + d;
    if (n1 < n) return fail(kRange);
    n = n1;
  }

  if (underscores) {
    // A "_" must stand between digits, or between the base prefix and a digit.
    std::string_view s = unsigned_text;
    char saw = '^';  // ^ start, 0 digit or prefix, _ underscore, ! other
    size_t i = 0;
    bool hex = false;
    if (s.size() >= 2 && s[0] == '0' &&
        (lower(s[1]) == 'b' || lower(s[1]) == 'o' || lower(s[1]) == 'x')) {
      i = 2;
      saw = '0';
      hex = lower(s[1]) == 'x';
    }
    bool ok = true;
    for (; i < s.size() && ok; ++i) {
      const char c = s[i];
      if ((c >= '0' && c <= '9') || (hex && lower(c) >= 'a' && lower(c) <= 'f')) {
        saw = '0';
      } else if (c == '_') {
        ok = saw == '0';
        saw = '_';
      } else {
        ok = saw != '_';
        saw = '!';
      }
    }
    if (!ok || saw == '_') return fail(kSyntax);
  }

  constexpr std::uint64_t kLimit = std::uint64_t{1} << 63;
  if (!negative && n >= kLimit) return fail(kRange);
  if (negative && n > kLimit) return fail(kRange);
  if (negative) return n == kLimit ? INT64_MIN : -static_cast<std::int64_t>(n);
  return static_cast<std::int64_t>(n);
}

err::Result<std::string> ReadFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return err::Fail("open " + path + ": " + Reason(errno));
  std::string text;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      ::close(fd);
      return err::Fail("read " + path + ": " + Reason(code));
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return text;
}

err::Result<std::shared_ptr<const interfaces::Env>> Load(std::string_view text,
                                                         const platform::dotenv::Lookup& lookup) {
  auto entries = platform::dotenv::Parse(text, lookup);
  if (!entries) return err::Fail(err::Wrap("While parsing config: %w", entries.error()));

  // Keys lower-cased; entries come ordered by last definition, so the later one wins.
  std::map<std::string, std::string> settings;
  for (auto& entry : *entries) settings[Lower(entry.key)] = std::move(entry.value);

  // Only keys the file defines are looked up, and an empty variable never overrides.
  for (auto& [key, value] : settings) {
    if (auto variable = lookup(Upper(key)); variable && !variable->empty()) value = *variable;
  }

  auto record = std::make_shared<env>();
  std::vector<std::string> failures;
  for (const Field& field : kFields) {
    auto it = settings.find(Lower(field.key));
    std::string value = it == settings.end() ? std::string() : it->second;
    if (value.empty()) value = field.fallback;
    if (field.text != nullptr) {
      record.get()->*field.text = std::move(value);
      continue;
    }
    if (value.empty()) continue;  // an empty text is 0
    auto number = ParseInt(value);
    if (number) {
      record.get()->*field.integer = *number;
    } else {
      failures.push_back("* cannot parse '" + std::string(field.key) +
                         "' as int: " + number.error().Text());
    }
  }
  // The public origin is compared with what browsers send, so only an origin will do.
  if (!record->PublicURL.empty()) {
    if (auto origin = platform::csrf::ParseOrigin(record->PublicURL); !origin) {
      failures.push_back("* 'PUBLIC_URL' is not an origin such as https://quorvale.ru: " +
                         origin.error().Text());
    }
  }
  // Spelt out here rather than at the first connection, which would only say "invalid".
  constexpr std::string_view kSSLModes[] = {"disable", "allow",     "prefer",
                                            "require", "verify-ca", "verify-full"};
  if (std::find(std::begin(kSSLModes), std::end(kSSLModes), record->DBSSLMode) ==
      std::end(kSSLModes)) {
    failures.push_back(
        "* 'DB_SSLMODE' is not one of disable, allow, prefer, require, verify-ca, verify-full: " +
        err::Quote(record->DBSSLMode));
  }
  if (record->PageCache != "on" && record->PageCache != "off") {
    failures.push_back("* 'PAGE_CACHE' is not one of on, off: " + err::Quote(record->PageCache));
  }
  // Sizes in MiB: at least one, and few enough that their bytes fit a 64-bit count.
  constexpr std::int64_t kMostMB = 1 << 20;
  for (const auto& [key, mb] : {std::pair{"PAGE_CACHE_MAX_MB", record->PageCacheMaxMB},
                                std::pair{"HTTP_SEND_MAX_MB", record->HTTPSendMaxMB}}) {
    if (mb < 1 || mb > kMostMB) {
      failures.push_back("* '" + std::string(key) + "' must be between 1 and " +
                         std::to_string(kMostMB) + ", not " + std::to_string(mb));
    }
  }
  if (!failures.empty()) {
    std::sort(failures.begin(), failures.end());
    std::string message = std::to_string(failures.size()) + " error(s) decoding:\n\n";
    for (size_t i = 0; i < failures.size(); ++i) {
      if (i > 0) message += '\n';
      message += failures[i];
    }
    return err::Fail(std::move(message));
  }
  return std::shared_ptr<const interfaces::Env>(std::move(record));
}

err::Result<std::shared_ptr<const interfaces::Env>> Init() {
  std::vector<std::string> args;
  {
    std::lock_guard guard(CommandLineLock());
    args = CommandLine();
  }
  const std::string program = args.empty() ? "app" : args.front();
  if (!args.empty()) args.erase(args.begin());

  platform::flag::FlagSet flags(program, platform::flag::ErrorHandling::kExit);
  const std::string* config = flags.String("config", "", "Path to .env config file");
  if (auto parsed = flags.Parse(args); !parsed) return err::Fail(parsed.error());

  const std::string path = config->empty() ? std::string(kDefaultPath) : *config;
  auto text = ReadFile(path);
  if (!text) return err::Fail(text.error());
  return Load(*text);
}

}  // namespace blog::services::env
