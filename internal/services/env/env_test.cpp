/*
 * Runs settings text through Load and ParseInt and compares the resulting configuration, or the
 * full error message, with what is expected. Most tests stay in memory: FakeEnv stands in for the
 * process environment and MustLoad turns a failed Load into a test failure and a null pointer.
 * Rows of cases for overrides, integer forms and errors feed parameterised tests, one test per
 * row. The Files tests go through the disk and Init, so they change state of the whole process:
 * the working directory, the stored command line and APP_PORT. There SetCommandLine has to come
 * before Init, and the fixture puts the directory back afterwards.
 */
#include "internal/services/env/env.h"

#include "internal/services/env/checks.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

namespace blog::services::env {
namespace {

// The returned function owns the map, so it stays usable after the caller's map is gone. Names are
// matched exactly, case included, which the row with the variable app_port relies on.
platform::dotenv::Lookup FakeEnv(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    // Unset and set-but-empty are kept apart: nullopt here, an empty string below. The row
    // variable_empty needs the second kind to show that an empty variable does not override.
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// For texts that should load. The variables default to none, so the result does not depend on the
// environment of the machine running the tests.
std::shared_ptr<const interfaces::Env> MustLoad(std::string_view text,
                                                std::map<std::string, std::string> vars = {}) {
  auto got = Load(text, FakeEnv(std::move(vars)));
  // EXPECT and not ASSERT, because ASSERT returns without a value and so works only in void
  // functions. The error text is evaluated only when the check fails, so error() is not called on
  // a success.
  EXPECT_TRUE(got.has_value()) << got.error().Text();
  // A failure is already recorded here; the null lets a caller stop with ASSERT_TRUE before using
  // the pointer.
  return got ? *got : nullptr;
}

TEST(Env, EverySettingFromItsKey) {
  // UNKNOWN_KEY is there to show that a key no setting uses is no error. The four pool limits
  // carry different numbers (10, 5, 300, 60), so mixing up two of them would fail a line below.
  auto e = MustLoad(
      "APP_PORT=8080\nDB_HOST=db.local\nDB_PORT=5432\nDB_NAME=blog\nDB_USER=u\nDB_PASSWORD=p\n"
      "DB_MAX_OPEN_CONNS=10\nDB_MAX_IDLE_CONNS=5\nDB_MAX_CONN_LIFETIME=300\n"
      "DB_MAX_IDLE_CONN_LIFETIME=60\nCORS_ALLOW_ORIGING=*\nCORS_ALLOW_METHODS=GET,POST\n"
      "JWT_SECRET_KEY=k\nJWT_LIFETIME=3600\nBASIC_AUTH_USER=admin\nBASIC_AUTH_PASSWORD=secret\n"
      "SMTP_HOST=smtp.local\nSMTP_PORT=587\nSMTP_USER=me@x.ru\nSMTP_PASSWORD=mp\n"
      "ERRORS_EMAIL=err@x.ru\nGA_KEY=G-1\nSTATIC_VERSION=7\nUNKNOWN_KEY=ignored\n"
      "PUBLIC_URL=https://quorvale.ru\nDB_STATEMENT_TIMEOUT=30\nDB_POOL_WAIT_TIMEOUT=2\n"
      "DB_CONNECT_TIMEOUT=0\nHTTP_DRAIN_SECONDS=3\nCACHE_UNSYNCED_MAX_AGE=2\n"
      "ACCESS_LOG=/var/log/quorvale/access.log\nAPP_HOST=127.0.0.1\nDB_SSLMODE=require\n"
      "HTTP_THREADS=6\nPAGE_CACHE=off\nPAGE_SIZE=12\nSITE_TITLE=Мой блог\n"
      "SITE_DESCRIPTION=О разном\nSITE_AUTHOR=Иван Петров\n"
      "SITE_IMAGE=https://cdn.example/share.png\nPAGE_CACHE_MAX_MB=64\nHTTP_SEND_MAX_MB=0x20\n");
  ASSERT_TRUE(e);
  // Ports are kept as text, not as integers; for the database that leaves room for a list such as
  // 5432,5433.
  EXPECT_EQ(e->GetAppPort(), "8080");
  EXPECT_EQ(e->GetDBHost(), "db.local");
  EXPECT_EQ(e->GetDBPort(), "5432");
  EXPECT_EQ(e->GetDBName(), "blog");
  EXPECT_EQ(e->GetDBUser(), "u");
  EXPECT_EQ(e->GetDBPassword(), "p");
  EXPECT_EQ(e->GetDBMaxOpenConns(), 10);
  EXPECT_EQ(e->GetDBMaxIdleConns(), 5);
  EXPECT_EQ(e->GetDBMaxConnLifetime(), 300);
  EXPECT_EQ(e->GetDBMaxIdleConnLifetime(), 60);
  EXPECT_EQ(e->GetCORSAllowOrigins(), "*");
  EXPECT_EQ(e->GetCORSAllowMethods(), "GET,POST");
  EXPECT_EQ(e->GetJWTSecretKey(), "k");
  EXPECT_EQ(e->GetJWTLifetime(), 3600);
  EXPECT_EQ(e->GetBasicAuthUser(), "admin");
  EXPECT_EQ(e->GetBasicAuthPassword(), "secret");
  EXPECT_EQ(e->GetSMTPHost(), "smtp.local");
  EXPECT_EQ(e->GetSMTPPort(), "587");
  EXPECT_EQ(e->GetSMTPUser(), "me@x.ru");
  EXPECT_EQ(e->GetSMTPPassword(), "mp");
  EXPECT_EQ(e->GetErrorsEmail(), "err@x.ru");
  EXPECT_EQ(e->GetGAKey(), "G-1");
  EXPECT_EQ(e->GetStaticVersion(), 7);
  EXPECT_EQ(e->GetPublicURL(), "https://quorvale.ru");
  EXPECT_EQ(e->GetDBStatementTimeout(), 30);
  EXPECT_EQ(e->GetDBPoolWaitTimeout(), 2);
  EXPECT_EQ(e->GetDBConnectTimeout(), 0);  // an explicit 0 is kept: no bound
  EXPECT_EQ(e->GetHTTPDrainSeconds(), 3);
  EXPECT_EQ(e->GetCacheUnsyncedMaxAge(), 2);
  EXPECT_EQ(e->GetAccessLog(), "/var/log/quorvale/access.log");
  EXPECT_EQ(e->GetAppHost(), "127.0.0.1");
  EXPECT_EQ(e->GetDBSSLMode(), "require");
  EXPECT_EQ(e->GetHTTPThreads(), 6);
  EXPECT_EQ(e->GetPageCache(), "off");
  EXPECT_EQ(e->GetPageSize(), 12);
  EXPECT_EQ(e->GetSiteTitle(), "Мой блог");
  EXPECT_EQ(e->GetSiteDescription(), "О разном");
  EXPECT_EQ(e->GetSiteAuthor(), "Иван Петров");
  EXPECT_EQ(e->GetSiteImage(), "https://cdn.example/share.png");
  EXPECT_EQ(e->GetPageCacheMaxMB(), 64);
  // The file says 0x20, which is 2 * 16 = 32: the size settings accept the same integer forms as
  // ParseInt.
  EXPECT_EQ(e->GetHTTPSendMaxMB(), 32);
}

TEST(Env, AbsentSettingsAreEmptyOrZero) {
  // A file with only a comment defines no key, so what follows is purely the defaults.
  auto e = MustLoad("# nothing\n");
  ASSERT_TRUE(e);
  // An absent port stays empty and still loads, although the port check refuses other text that is
  // not a number, such as "http".
  EXPECT_EQ(e->GetAppPort(), "");
  EXPECT_EQ(e->GetDBMaxOpenConns(), 0);
  EXPECT_EQ(e->GetStaticVersion(), 0);
  // Added settings take their defaults, also when the file gives them empty.
  EXPECT_EQ(e->GetDBStatementTimeout(), 10);
  EXPECT_EQ(e->GetDBPoolWaitTimeout(), 5);
  EXPECT_EQ(e->GetDBConnectTimeout(), 5);
  EXPECT_EQ(e->GetHTTPThreads(), 0);
  // A key written with nothing after the equals sign counts as left out: the result is the default
  // 10, not 0 and not a parse error for an empty integer.
  auto empty = MustLoad("DB_STATEMENT_TIMEOUT=\n");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->GetDBStatementTimeout(), 10);
  EXPECT_EQ(e->GetHTTPDrainSeconds(), 10);
  EXPECT_EQ(e->GetCacheUnsyncedMaxAge(), 5);
  EXPECT_EQ(e->GetAccessLog(), "");  // off
  EXPECT_EQ(e->GetAppHost(), "");    // every interface
  EXPECT_EQ(e->GetDBSSLMode(), "disable");
  EXPECT_EQ(e->GetPageCache(), "on");
  EXPECT_EQ(e->GetPageSize(), 0);  // every article on one page
  EXPECT_EQ(e->GetSiteTitle(), "Кворвейл — заметки программиста");
  EXPECT_EQ(e->GetSiteDescription(), "Личный блог о программировании: C++, PostgreSQL, Linux");
  EXPECT_EQ(e->GetSiteAuthor(), "Кворвейл");
  EXPECT_EQ(e->GetSiteImage(), "/img/share.jpg");
  EXPECT_EQ(e->GetTimeZone(), "");  // the database's own
  EXPECT_EQ(e->GetPageCacheMaxMB(), 256);
  EXPECT_EQ(e->GetHTTPSendMaxMB(), 256);
}

// The values at the edges of what the checks allow all pass.
TEST(Env, ChecksPassTheirEdges) {
  // The values just outside these ranges, such as 3601 and 5000, are in kLoadErrors. If a limit is
  // changed, both places have to follow.
  auto e = MustLoad(
      "APP_PORT=0\nAPP_HOST=localhost\nDB_PORT=5432,5433\nHTTP_THREADS=1024\n"
      "HTTP_DRAIN_SECONDS=0\nCACHE_UNSYNCED_MAX_AGE=3600\nDB_SSLMODE=verify-full\n");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->GetDBPort(), "5432,5433");
  EXPECT_EQ(e->GetHTTPThreads(), 1024);
  // The opposite ends of the port and drain ranges need a second load, since a key has one value
  // per file.
  EXPECT_EQ(MustLoad("APP_PORT=65535\nAPP_HOST=0.0.0.0\nHTTP_DRAIN_SECONDS=3600\n")
                ->GetHTTPDrainSeconds(),
            3600);
}

// The newsletter and the webhooks are off by default; with what they need they pass, http://
// to this machine included.
TEST(Env, NewsletterAndWebhooks) {
  // With both features off, the settings they depend on may be missing: no SMTP server, public URL
  // or secret is given here, and the load still succeeds.
  auto e = MustLoad("# nothing\n");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->GetNewsletter(), "off");
  EXPECT_EQ(e->GetNewsletterPerMinute(), 60);
  EXPECT_EQ(e->GetWebhookURLs(), "");
  EXPECT_EQ(e->GetTrustedProxies(), "127.0.0.1,::1");
  // All that NEWSLETTER=on needs except PUBLIC_URL, which the loop adds. The secret has exactly 32
  // characters, the fewest accepted, and the final line break keeps the added key on a line of its
  // own.
  const std::string mail =
      "NEWSLETTER=on\nSMTP_HOST=h\nSMTP_PORT=1\nSMTP_USER=u\nSMTP_PASSWORD=p\n"
      "NEWSLETTER_SECRET=0123456789abcdef0123456789abcdef\n";
  // Plain http passes for the three ways of naming this machine, with a port as well; kLoadErrors
  // has the same scheme refused for a public host.
  for (const std::string origin : {"https://quorvale.ru", "http://localhost:8080",
                                   "http://127.0.0.1:8080", "http://[::1]:8080"}) {
    SCOPED_TRACE(origin);
    EXPECT_TRUE(MustLoad(mail + "PUBLIC_URL=" + origin + "\n"));
  }
  // The list has spaces around its items and ends in a comma, and loads all the same, whereas
  // DB_PORT=5432, with its closing comma is refused. The newsletter stays off, so the webhooks'
  // own needs, a public URL and a secret of 32 characters, are enough.
  auto hooks = MustLoad(
      "PUBLIC_URL=https://quorvale.ru\nWEBHOOK_SECRET=0123456789abcdef0123456789abcdef\n"
      "WEBHOOK_URLS= https://a.example.org/h , http://127.0.0.1:9/x,\nTRUSTED_PROXIES=10.0.0.1,"
      "fd00::1\n");
  ASSERT_TRUE(hooks);
  // The setting is kept as one string and split on use. Items trims the spaces and drops the empty
  // piece after the last comma, leaving two URLs.
  EXPECT_EQ(checks::Items(hooks->GetWebhookURLs()),
            (std::vector<std::string>{"https://a.example.org/h", "http://127.0.0.1:9/x"}));
}

// Zone names as the IANA database writes them pass; what is no such name is refused.
TEST(Env, TimeZoneNames) {
  // Between them these names use a sign with digits, an underscore and two slashes, so a check
  // narrowed to letters and one slash would fail here.
  for (const std::string& zone : std::vector<std::string>{
           "Europe/Moscow", "UTC", "Etc/GMT-3", "Etc/GMT+12", "America/Argentina/Buenos_Aires"}) {
    auto e = MustLoad("TIMEZONE=" + zone + "\n");
    ASSERT_TRUE(e) << zone;
    EXPECT_EQ(e->GetTimeZone(), zone);
  }
  // Each name breaks one thing: a leading slash, an ending slash, a doubled slash, a backslash,
  // dots for a parent directory, and last a plain run of 65 letters, which is too long.
  for (const std::string& zone :
       std::vector<std::string>{"/etc/localtime", "Europe/", "Europe//Moscow", "Europe\\Moscow",
                                "../../etc/passwd", std::string(65, 'A')}) {
    // Load is called directly because MustLoad would record the expected refusal as a test
    // failure.
    auto e = Load("TIMEZONE='" + zone + "'\n");
    EXPECT_FALSE(e) << zone;
  }
}

// One file and one set of variables, with the two settings they should give. APP_PORT is mostly
// the key under test; GA_KEY shows what happens to a key that is absent from the file or empty in
// it.
struct OverrideCase {
  // Becomes part of the test's name, so it must be unique within the table and hold only letters,
  // digits and underscores.
  const char* name;
  std::string file;
  std::map<std::string, std::string> vars;
  std::string app_port;
  std::string ga_key;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const OverrideCase& c, std::ostream* os) {
  *os << c.name;
}

class Overrides : public testing::TestWithParam<OverrideCase> {};

// Both settings are compared for every row, so a variable that leaks into the wrong setting is
// noticed too.
TEST_P(Overrides, Load) {
  const auto& c = GetParam();
  auto e = MustLoad(c.file, c.vars);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->GetAppPort(), c.app_port);
  EXPECT_EQ(e->GetGAKey(), c.ga_key);
}

// A variable counts only if the file mentions its key: GA_KEY=G-9 has no effect while the file
// lacks GA_KEY, but applies once the file has GA_KEY= with no value. The two rows with one key in
// different case go together: 1 then 2 gives 2, and 2 then 1 gives 1, so position decides, not the
// spelling or the larger value.
const OverrideCase kOverrides[] = {
    {"file_only", "APP_PORT=8080\n", {}, "8080", ""},
    {"variable_set", "APP_PORT=8080\n", {{"APP_PORT", "9090"}}, "9090", ""},
    {"variable_empty", "APP_PORT=8080\n", {{"APP_PORT", ""}}, "8080", ""},
    {"variable_not_in_file", "APP_PORT=8080\n", {{"GA_KEY", "G-9"}}, "8080", ""},
    {"lower_case_key", "app_port=8080\n", {}, "8080", ""},
    {"lower_case_key_overridden_by_upper_variable",
     "app_port=8080\n",
     {{"APP_PORT", "9090"}},
     "9090",
     ""},
    {"lower_case_variable_not_consulted", "APP_PORT=8080\n", {{"app_port", "9090"}}, "8080", ""},
    {"empty_in_file_then_variable", "GA_KEY=\n", {{"GA_KEY", "G-9"}}, "", "G-9"},
    {"same_key_different_case_later_wins", "APP_PORT=1\napp_port=2\n", {}, "2", ""},
    {"same_key_different_case_later_wins_reversed", "app_port=2\nAPP_PORT=1\n", {}, "1", ""},
    {"mixed_case_key", "App_Port=8080\n", {}, "8080", ""},
};

// Names each test after its row instead of its index, so a failure can be found, or run alone with
// a filter, even after rows are moved.
INSTANTIATE_TEST_SUITE_P(Env, Overrides, testing::ValuesIn(kOverrides),
                         [](const auto& info) { return std::string(info.param.name); });

struct IntCase {
  std::string text;
  std::int64_t want;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const IntCase& c, std::ostream* os) {
  *os << platform::error::Quote(c.text);
}

class IntegerForms : public testing::TestWithParam<IntCase> {};

// The ASSERT has to precede the dereference: a failed parse holds no value to read.
TEST_P(IntegerForms, ParseInt) {
  auto got = ParseInt(GetParam().text);
  ASSERT_TRUE(got.has_value()) << got.error().Text();
  EXPECT_EQ(*got, GetParam().want);
}

// A leading 0 is itself the octal prefix, so 010 is 8, and 0_10 is also 8 because an underscore
// may follow a prefix. The smallest number has the magnitude 9223372036854775808, one more than
// the largest int64_t, so the digits cannot be gathered as a positive int64_t and negated
// afterwards.
const IntCase kIntForms[] = {
    {"0", 0},
    {"42", 42},
    {"+42", 42},
    {"-42", -42},
    {"010", 8},
    {"-010", -8},
    {"0x10", 16},
    {"0X1f", 31},
    {"0b101", 5},
    {"0B11", 3},
    {"0o17", 15},
    {"0O17", 15},
    {"00", 0},
    {"1_000_000", 1000000},
    {"0x_ff", 255},
    {"0_10", 8},
    {"9223372036854775807", INT64_MAX},
    {"-9223372036854775808", INT64_MIN},
    {"0x7fffffffffffffff", INT64_MAX},
};

// No name function here or for the integer errors: texts such as "+42" or "1.5" are not valid test
// names, so these tests are numbered, and a failure prints the quoted text through PrintTo.
INSTANTIATE_TEST_SUITE_P(Env, IntegerForms, testing::ValuesIn(kIntForms));

struct IntErrorCase {
  std::string text;
  // The complete message, which repeats the input as it was given, with sign, prefix and
  // underscores.
  std::string want;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const IntErrorCase& c, std::ostream* os) {
  *os << platform::error::Quote(c.text);
}

class IntegerErrors : public testing::TestWithParam<IntErrorCase> {};

TEST_P(IntegerErrors, ParseInt) {
  auto got = ParseInt(GetParam().text);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Text(), GetParam().want);
}

// 08 fails because 8 is no octal digit. The twenty nines followed by x count as out of range, not
// as bad syntax: the digits overflow before the x is reached. 9223372036854775808 would fit an
// unsigned 64-bit number but not a signed one, while 0x1_0000_0000_0000_0000 is 2^64 and fits
// neither. The raw strings show that a quote and a line break in the input come back escaped.
const IntErrorCase kIntErrors[] = {
    {"abc", R"(env.ParseInt: parsing "abc": invalid syntax)"},
    {"", R"(env.ParseInt: parsing "": invalid syntax)"},
    {"+", R"(env.ParseInt: parsing "+": invalid syntax)"},
    {"-", R"(env.ParseInt: parsing "-": invalid syntax)"},
    {" 1", R"(env.ParseInt: parsing " 1": invalid syntax)"},
    {"1.5", R"(env.ParseInt: parsing "1.5": invalid syntax)"},
    {"08", R"(env.ParseInt: parsing "08": invalid syntax)"},
    {"0x", R"(env.ParseInt: parsing "0x": invalid syntax)"},
    {"0b2", R"(env.ParseInt: parsing "0b2": invalid syntax)"},
    {"0xg", R"(env.ParseInt: parsing "0xg": invalid syntax)"},
    {"1__0", R"(env.ParseInt: parsing "1__0": invalid syntax)"},
    {"_1", R"(env.ParseInt: parsing "_1": invalid syntax)"},
    {"1_", R"(env.ParseInt: parsing "1_": invalid syntax)"},
    {"--1", R"(env.ParseInt: parsing "--1": invalid syntax)"},
    {"a\"b\n", R"(env.ParseInt: parsing "a\"b\n": invalid syntax)"},
    {"9223372036854775808", R"(env.ParseInt: parsing "9223372036854775808": value out of range)"},
    {"-9223372036854775809", R"(env.ParseInt: parsing "-9223372036854775809": value out of range)"},
    {"99999999999999999999x",
     R"(env.ParseInt: parsing "99999999999999999999x": value out of range)"},
    {"0x1_0000_0000_0000_0000",
     R"(env.ParseInt: parsing "0x1_0000_0000_0000_0000": value out of range)"},
};

INSTANTIATE_TEST_SUITE_P(Env, IntegerErrors, testing::ValuesIn(kIntErrors));

TEST(Env, IntegerSettingsInTheirForms) {
  // The forms of ParseInt seen through Load: 010 gives 8, 0x10 gives 16, 0b11 gives 3 and +0o7
  // gives 7. The empty lifetime falls back to its default 0, and -1_000 is kept as -1000, as no
  // range check applies to that setting.
  auto e = MustLoad(
      "DB_MAX_OPEN_CONNS=010\nDB_MAX_IDLE_CONNS=0x10\nDB_MAX_CONN_LIFETIME=\n"
      "DB_MAX_IDLE_CONN_LIFETIME=-1_000\nJWT_LIFETIME=0b11\nSTATIC_VERSION=+0o7\n");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->GetDBMaxOpenConns(), 8);
  EXPECT_EQ(e->GetDBMaxIdleConns(), 16);
  EXPECT_EQ(e->GetDBMaxConnLifetime(), 0);
  EXPECT_EQ(e->GetDBMaxIdleConnLifetime(), -1000);
  EXPECT_EQ(e->GetJWTLifetime(), 3);
  EXPECT_EQ(e->GetStaticVersion(), 7);
}

// A file and variables that must not load, with the error they give. The name follows the same
// rule as in OverrideCase.
struct LoadErrorCase {
  const char* name;
  std::string file;
  std::map<std::string, std::string> vars;
  std::string want;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const LoadErrorCase& c, std::ostream* os) {
  *os << c.name;
}

class LoadErrors : public testing::TestWithParam<LoadErrorCase> {};

// The text is compared whole, so the count, the order of the lines and the punctuation are all
// fixed. Rewording a check means changing its rows here.
TEST_P(LoadErrors, Load) {
  const auto& c = GetParam();
  auto got = Load(c.file, FakeEnv(c.vars));
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Text(), c.want);
}

// Lines are sorted as text, not by file order: "* '" comes before "* c", so failed checks precede
// failed integers, and keys are in order within each group. In every_failure_listed_once seven
// keys are set and six reported, since DB_PORT=1 is valid. Keys appear in upper case even if the
// file has them in lower case. The needs between settings come only when no single setting failed,
// under "settings:", and a malformed line is reported alone. A bad webhook URL is shown by
// position and origin, without its path.
const LoadErrorCase kLoadErrors[] = {
    {"one_bad_integer",
     "DB_MAX_OPEN_CONNS=ten\n",
     {},
     "1 error(s) decoding:\n\n"
     "* cannot parse 'DB_MAX_OPEN_CONNS' as int: env.ParseInt: parsing \"ten\": invalid syntax"},
    {"two_bad_integers_sorted",
     "STATIC_VERSION=v1\nAPP_PORT=80\ndb_max_idle_conns=9223372036854775808\n",
     {},
     "2 error(s) decoding:\n\n"
     "* cannot parse 'DB_MAX_IDLE_CONNS' as int: env.ParseInt: parsing "
     "\"9223372036854775808\": value out of range\n"
     "* cannot parse 'STATIC_VERSION' as int: env.ParseInt: parsing \"v1\": invalid syntax"},
    {"bad_integer_from_variable",
     "JWT_LIFETIME=10\n",
     {{"JWT_LIFETIME", "1h"}},
     "1 error(s) decoding:\n\n"
     "* cannot parse 'JWT_LIFETIME' as int: env.ParseInt: parsing \"1h\": invalid syntax"},
    {"public_url_with_a_path_sorted_among_the_integers",
     "PUBLIC_URL=https://quorvale.ru/\nSTATIC_VERSION=v1\n",
     {},
     "2 error(s) decoding:\n\n"
     "* 'PUBLIC_URL' is not an origin such as https://quorvale.ru: \"https://quorvale.ru/\" has "
     "a path\n"
     "* cannot parse 'STATIC_VERSION' as int: env.ParseInt: parsing \"v1\": invalid syntax"},
    {"public_url_from_variable",
     "PUBLIC_URL=https://quorvale.ru\n",
     {{"PUBLIC_URL", "quorvale.ru"}},
     "1 error(s) decoding:\n\n"
     "* 'PUBLIC_URL' is not an origin such as https://quorvale.ru: \"quorvale.ru\" has no "
     "scheme (want http:// or https://)"},
    {"sslmode_unknown",
     "DB_SSLMODE=required\n",
     {},
     "1 error(s) decoding:\n\n"
     "* 'DB_SSLMODE' is not one of disable, allow, prefer, require, verify-ca, verify-full: "
     "\"required\""},
    {"page_cache_unknown",
     "PAGE_CACHE=no\n",
     {},
     "1 error(s) decoding:\n\n* 'PAGE_CACHE' is not one of on, off: \"no\""},
    {"ranges_at_their_bounds_and_past_them",
     "HTTP_DRAIN_SECONDS=3601\nCACHE_UNSYNCED_MAX_AGE=0\nHTTP_THREADS=5000\nPAGE_SIZE=1001\n",
     {},
     "4 error(s) decoding:\n\n"
     "* 'CACHE_UNSYNCED_MAX_AGE' must be between 1 and 3600, not 0\n"
     "* 'HTTP_DRAIN_SECONDS' must be between 0 and 3600, not 3601\n"
     "* 'HTTP_THREADS' must be between 0 and 1024, not 5000\n"
     "* 'PAGE_SIZE' must be between 0 and 1000, not 1001"},
    {"addresses_and_ports",
     "APP_PORT=http\nAPP_HOST=256.0.0.1\nDB_PORT=5432,\n",
     {},
     "3 error(s) decoding:\n\n"
     "* 'APP_HOST' is not an IPv4 address such as 127.0.0.1: \"256.0.0.1\"\n"
     "* 'APP_PORT' is not a port number (0 to 65535): \"http\"\n"
     "* 'DB_PORT' is not a port number (1 to 65535) or a comma-separated list of them: "
     "\"5432,\""},
    // A zone name goes into the sessions' startup options: nothing that could end the value.
    {"time_zone_not_a_name",
     "TIMEZONE=Europe/Moscow -c statement_timeout=0\n",
     {},
     "1 error(s) decoding:\n\n* 'TIMEZONE' is not a time zone name such as Europe/Moscow: "
     "\"Europe/Moscow -c statement_timeout=0\""},
    {"ports_out_of_range",
     "APP_PORT=65536\nDB_PORT=0\n",
     {},
     "2 error(s) decoding:\n\n"
     "* 'APP_PORT' is not a port number (0 to 65535): \"65536\"\n"
     "* 'DB_PORT' is not a port number (1 to 65535) or a comma-separated list of them: \"0\""},
    // Every kind of failure at once: each is listed, none hides another.
    {"every_failure_listed_once",
     "DB_MAX_OPEN_CONNS=ten\nSTATIC_VERSION=v1\nHTTP_THREADS=5000\nHTTP_DRAIN_SECONDS=-1\n"
     "PAGE_CACHE=maybe\nPUBLIC_URL=quorvale.ru\nDB_PORT=1\n",
     {},
     "6 error(s) decoding:\n\n"
     "* 'HTTP_DRAIN_SECONDS' must be between 0 and 3600, not -1\n"
     "* 'HTTP_THREADS' must be between 0 and 1024, not 5000\n"
     "* 'PAGE_CACHE' is not one of on, off: \"maybe\"\n"
     "* 'PUBLIC_URL' is not an origin such as https://quorvale.ru: \"quorvale.ru\" has no "
     "scheme (want http:// or https://)\n"
     "* cannot parse 'DB_MAX_OPEN_CONNS' as int: env.ParseInt: parsing \"ten\": invalid syntax\n"
     "* cannot parse 'STATIC_VERSION' as int: env.ParseInt: parsing \"v1\": invalid syntax"},
    {"webhook_and_proxy_lists",
     "WEBHOOK_URLS=https://hooks.example.org/x, ftp://example.org/secret\n"
     "TRUSTED_PROXIES=127.0.0.1,10.0.0.300\nNEWSLETTER=yes\nNEWSLETTER_PER_MINUTE=0\n",
     {},
     "4 error(s) decoding:\n\n"
     "* 'NEWSLETTER' is not one of on, off: \"yes\"\n"
     "* 'NEWSLETTER_PER_MINUTE' must be between 1 and 10000, not 0\n"
     "* 'TRUSTED_PROXIES' is not a comma-separated list of IP addresses such as 127.0.0.1,::1: "
     "\"127.0.0.1,10.0.0.300\"\n"
     "* 'WEBHOOK_URLS' URL 2 is not usable: \"ftp://example.org\" has a scheme other than http "
     "and https"},
    // What the settings need of each other: one line, every need unmet named once.
    {"newsletter_without_what_it_needs",
     "NEWSLETTER=on\nSMTP_HOST=smtp.local\nSMTP_PORT=587\nSMTP_USER= \n"
     "PUBLIC_URL=http://quorvale.ru\nNEWSLETTER_SECRET=short\n",
     {},
     "settings: NEWSLETTER=on needs the SMTP settings, but SMTP_USER, SMTP_PASSWORD are empty; "
     "NEWSLETTER=on needs PUBLIC_URL with https:// (http:// only for localhost) for the links in "
     "mail, not \"http://quorvale.ru\"; NEWSLETTER=on needs NEWSLETTER_SECRET of at least 32 "
     "characters (it signs the links to leave), not 5"},
    {"newsletter_without_a_public_url",
     "NEWSLETTER=on\nSMTP_HOST=h\nSMTP_PORT=1\nSMTP_USER=u\nSMTP_PASSWORD=p\n"
     "NEWSLETTER_SECRET=0123456789abcdef0123456789abcdef\n",
     {},
     "settings: NEWSLETTER=on needs PUBLIC_URL with https:// (http:// only for localhost) for "
     "the links in mail, not \"\""},
    {"webhooks_without_what_they_need",
     "WEBHOOK_URLS=https://hooks.example.org/x\nWEBHOOK_SECRET=k\n",
     {},
     "settings: WEBHOOK_URLS needs PUBLIC_URL for the articles' addresses in the calls; "
     "WEBHOOK_URLS needs WEBHOOK_SECRET of at least 32 characters (it signs the calls), not 1"},
    {"bad_line",
     "APP_PORT=8080\njust some words\n",
     {},
     "While parsing config: line `just some words` doesn't match format"},
    {"unset_variable_line",
     "export NOPE\n",
     {},
     "While parsing config: line `export NOPE` has an unset variable"},
};

INSTANTIATE_TEST_SUITE_P(Env, LoadErrors, testing::ValuesIn(kLoadErrors),
                         [](const auto& info) { return std::string(info.param.name); });

// Gives each test its own directory tree, and undoes the change of working directory that some of
// them make.
class Files : public testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep the trees of tests running at the same time apart, and
    // no test finds a .env left by another.
    root_ = std::filesystem::temp_directory_path() /
            ("env_test_" + std::to_string(::getpid()) + "_" +
             testing::UnitTest::GetInstance()->current_test_info()->name());
    // Two levels, so that from a/b the default path ../../.env leads to a file directly in root_.
    std::filesystem::create_directories(root_ / "a" / "b");
    old_cwd_ = std::filesystem::current_path();
  }
  // Runs after a failed ASSERT as well, so a broken test does not leave later ones in the wrong
  // directory.
  void TearDown() override {
    // Must come before the removal: otherwise the process would be left in a deleted directory,
    // and the next call to current_path would throw.
    std::filesystem::current_path(old_cwd_);
    std::filesystem::remove_all(root_);
  }
  void Write(const std::filesystem::path& path, const std::string& text) {
    // The unnamed stream is closed at the end of this statement, so the text is on disk before the
    // next line reads it. The directory must already exist, as a stream does not create one.
    std::ofstream(path, std::ios::binary) << text;
  }
  std::filesystem::path root_;
  std::filesystem::path old_cwd_;
};

TEST_F(Files, ReadFileErrorsNameOperationAndPath) {
  auto missing = ReadFile((root_ / "none.env").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(),
            "open " + (root_ / "none.env").string() + ": no such file or directory");
  // On Linux a directory can be opened for reading and fails only at the read, hence the prefix
  // "read" where the missing file has "open".
  auto directory = ReadFile((root_ / "a").string());
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().Text(), "read " + (root_ / "a").string() + ": is a directory");
  Write(root_ / "x.conf", "A=1\n");
  // The final line break is part of the result: the file comes back unchanged.
  EXPECT_EQ(ReadFile((root_ / "x.conf").string()), std::string("A=1\n"));
}

TEST_F(Files, InitReadsDefaultPathTwoLevelsUp) {
  ::unsetenv("APP_PORT");  // the file's value, not the environment's
  Write(root_ / ".env", "APP_PORT=7001\n");
  // The default path is relative, so it depends on where the process stands; from a/b it reaches
  // the file just written.
  std::filesystem::current_path(root_ / "a" / "b");
  // An empty -config, in either spelling, means the same as none: the default path is used, not a
  // file with an empty name.
  for (std::vector<const char*> argv :
       {std::vector<const char*>{"app"}, std::vector<const char*>{"app", "-config="},
        std::vector<const char*>{"app", "-config", ""}}) {
    // These arrays have no closing null pointer, unlike the argv of a real main, so the count is
    // what bounds the reading.
    SetCommandLine(static_cast<int>(argv.size()), argv.data());
    auto e = Init();
    ASSERT_TRUE(e) << e.error().Text();
    EXPECT_EQ((*e)->GetAppPort(), "7001");
  }
}

TEST_F(Files, InitReadsConfigFlagWhateverTheName) {
  ::unsetenv("APP_PORT");  // the file's value, not the environment's
  Write(root_ / "settings.txt", "APP_PORT=7002\n");
  const std::string path = (root_ / "settings.txt").string();
  // Two dashes work like one. The first word that is not a flag ends the flags, so -nope is left
  // as a plain word; placed before "ignored" it would be an unknown flag and end the test process
  // with a usage message. The path string must outlive the pointer taken from it here.
  std::vector<const char*> argv{"app", "--config", path.c_str(), "ignored", "-nope"};
  SetCommandLine(static_cast<int>(argv.size()), argv.data());
  auto e = Init();
  ASSERT_TRUE(e) << e.error().Text();
  EXPECT_EQ((*e)->GetAppPort(), "7002");
}

TEST_F(Files, InitMissingDefaultFile) {
  // Nothing writes a .env in this test, and root_ is its own, so the default path leads to no
  // file.
  std::filesystem::current_path(root_ / "a" / "b");
  std::vector<const char*> argv{"app"};
  SetCommandLine(1, argv.data());
  auto e = Init();
  ASSERT_FALSE(e);
  // The path is reported as it was used, relative, and not resolved to the temporary directory.
  EXPECT_EQ(e.error().Text(), "open ../../.env: no such file or directory");
}

}  // namespace
}  // namespace blog::services::env
