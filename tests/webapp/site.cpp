/*
 * Starts a server process on a database of its own and gives tests two ways to reach it: HTTP
 * requests through Send and SQL straight to the database through Exec, Rows and Scalar. SQL writes
 * go past the server, so Flush sends one change through the administration form to empty its page
 * cache, and Reset does so after truncating the tables. Most helpers record a test failure and
 * return an empty value instead of throwing, so a test carries on unless it checks. The free
 * functions at the end pick apart probe pages and build Base64 and SQL literals.
 */
#include "tests/webapp/site.h"

#include <algorithm>
#include <cstdlib>

namespace blog::tests::webapp {

namespace testing = platform::http::testing;
using platform::error::Fail;

namespace {

// The owner's name and password here must match kAuthorization in the header, which Owner sends
// with each request.
std::map<std::string, std::string> BaseSettings(const TestDatabase& db) {
  return {
      {"DB_HOST", db.Host()},
      {"DB_PORT", db.Port()},
      {"DB_NAME", db.Name()},
      {"DB_USER", db.User()},
      {"DB_PASSWORD", db.Password()},
      {"DB_MAX_OPEN_CONNS", "4"},
      {"DB_MAX_IDLE_CONNS", "2"},
      {"DB_MAX_CONN_LIFETIME", "300"},
      {"DB_MAX_IDLE_CONN_LIFETIME", "60"},
      {"BASIC_AUTH_USER", "owner"},
      {"BASIC_AUTH_PASSWORD", "s3cret"},
      {"JWT_SECRET_KEY", std::string(kJWTKey)},
      {"STATIC_VERSION", "7"},
  };
}

std::string LogPath() {
  const char* path = std::getenv("BLOG_TEST_PG_LOG");
  return path ? path : "";
}

}  // namespace

std::filesystem::path ProbeTemplates() {
  return std::filesystem::path(BLOG_SOURCE_DIR) / "tests" / "webapp" / "probe_templates";
}

// The database comes first because the server's settings are built from it. Each failure returns
// early, and the half-built site is destroyed with whatever it already owns. As app_ is declared
// after db_, the process object is destroyed before the database object.
platform::error::Result<std::unique_ptr<Site>> Site::Start(SiteOptions options) {
  std::unique_ptr<Site> site(new Site());
  auto db = TestDatabase::Create("web");
  if (!db) return Fail(db.error());
  site->db_.emplace(std::move(*db));
  if (LogPath().empty()) {
    return Fail("BLOG_TEST_PG_LOG is not set: run through scripts/test, which starts the server");
  }
  AppOptions app;
  app.settings = BaseSettings(*site->db_);
  // Assignment by key replaces a base value such as STATIC_VERSION and adds one the base lacks,
  // such as HTTP_DRAIN_SECONDS.
  for (auto& [key, value] : options.settings) app.settings[key] = value;
  // Kept for StartInstance and Restart, before `app` is moved away. The folders and the open-files
  // limit are not kept, so later instances start without them.
  site->settings_ = app.settings;
  app.web_dir = std::move(options.web_dir);
  app.templates_dir = std::move(options.templates_dir);
  app.open_files_soft = app.open_files_hard = options.open_files;
  auto process = AppProcess::Start(std::move(app));
  if (!process) return Fail(process.error());
  site->app_ = std::move(*process);
  return site;
}

platform::error::Result<std::unique_ptr<AppProcess>> Site::StartInstance() const {
  return AppProcess::Start({.settings = settings_});
}

// The port may change, so callers must ask Port() again afterwards. If the new start fails, app_
// still holds the killed process.
platform::error::Status Site::Restart() {
  app_->Kill();
  auto process = StartInstance();
  if (!process) return Fail(process.error());
  app_ = std::move(*process);
  return {};
}

Response Site::Send(const std::string& method, const std::string& target, Headers headers,
                    const std::string& body) {
  testing::Request request;
  request.method = method;
  request.target = target;
  request.headers = std::move(headers);
  request.body = body;
  auto response = testing::Do(Port(), request);
  // The message is evaluated only when the check fails, so error() is not called on a good
  // response.
  EXPECT_TRUE(response) << method << " " << target << ": " << response.error().Text();
  return response ? *response : Response{};
}

Response Site::Owner(const std::string& method, const std::string& target, Headers headers,
                     const std::string& body) {
  // Goes in front of the caller's headers; an Authorization header among those is kept, not
  // replaced.
  headers.emplace(headers.begin(), "Authorization", std::string(kAuthorization));
  return Send(method, target, std::move(headers), body);
}

Response Site::AdminPost(const std::string& target, const std::string& form) {
  return Owner("POST", target, {{"Content-Type", "application/x-www-form-urlencoded"}}, form);
}

void Site::Exec(const std::string& sql) {
  auto done = db_->Exec(sql);
  // A fatal failure leaves only this function; the caller runs on unless it checks
  // HasFatalFailure().
  ASSERT_TRUE(done) << done.error().Text();
}

std::vector<std::vector<std::string>> Site::Rows(const std::string& sql) {
  auto rows = db_->Query(sql);
  EXPECT_TRUE(rows) << rows.error().Text();
  return rows ? *rows : std::vector<std::vector<std::string>>{};
}

std::string Site::Scalar(const std::string& sql) {
  const auto rows = Rows(sql);
  // A failed query arrives here as no rows, so it is reported twice: by Rows and by this check.
  EXPECT_TRUE(rows.size() == 1 && rows[0].size() == 1) << sql;
  return rows.size() == 1 && rows[0].size() == 1 ? rows[0][0] : "";
}

std::int64_t Site::InsertArticle(const ArticleRow& row) {
  const std::string id = Scalar(
      "INSERT INTO article (url, publish_time, title, image, text, preview_text, meta_keywords, "
      "meta_desc, is_active) VALUES (" +
      SqlText(row.url) + ", " + SqlText(row.publish_time) + ", " + SqlText(row.title) + ", " +
      SqlNullable(row.image) + ", " + SqlText(row.text) + ", " + SqlNullable(row.preview_text) +
      ", " + SqlNullable(row.meta_keywords) + ", " + SqlNullable(row.meta_desc) + ", " +
      (row.active ? "true" : "false") + ") RETURNING id");
  // RETURNING id makes the insert yield the single value Scalar expects; 0 stands for a failed
  // insert.
  return id.empty() ? 0 : std::stoll(id);
}

std::int64_t Site::InsertTag(const std::string& url, const std::string& name) {
  const std::string id = Scalar("INSERT INTO tag (url, tag) VALUES (" + SqlText(url) + ", " +
                                SqlText(name) + ") RETURNING id");
  return id.empty() ? 0 : std::stoll(id);
}

void Site::Link(std::int64_t article_id, std::int64_t tag_id) {
  Exec("INSERT INTO article_tag (article_id, tag_id) VALUES (" + std::to_string(article_id) + ", " +
       std::to_string(tag_id) + ")");
}

void Site::Schedule(std::int64_t article_id, std::string_view interval) {
  Exec("UPDATE article SET is_active = true, scheduled = true, publish_time = now() + interval " +
       SqlText(interval) + " WHERE id = " + std::to_string(article_id));
}

void Site::Flush() {
  // The counter gives each flush its own address: cache-flush-1, then cache-flush-2.
  const std::string url = "cache-flush-" + std::to_string(++flushes_);
  const Response r = AdminPost("/admin/tag/add", EncodeForm({{"tag", "flush"}, {"url", url}}));
  ASSERT_EQ(r.status, 302) << "the administration change that empties the cache failed: " << r.body;
  Exec("DELETE FROM tag WHERE url = " + SqlText(url));
}

void Site::Reset() {
  // CASCADE: with the tables that refer to articles (their sources).
  Exec("TRUNCATE article, tag, article_tag RESTART IDENTITY CASCADE");
  // Must follow the truncation: flushed earlier, the cache could fill again from the old rows.
  Flush();
}

std::vector<LoggedStatement> Site::Statements() const {
  return db_->Statements();
}

std::size_t Site::StatementCount() const {
  return Statements().size();
}

boost::json::object RenderMap(const Response& r) {
  constexpr std::string_view kStart = "<script>var m = ";
  constexpr std::string_view kEnd = ";</script>";
  const std::size_t start = r.body.find(kStart);
  // The last end marker is taken, so the same text inside a value of the map does not cut the JSON
  // short.
  const std::size_t end = r.body.rfind(kEnd);
  if (start == std::string::npos || end == std::string::npos || end < start) {
    ADD_FAILURE() << "no render map in the page (status " << r.status << "): " << r.body;
    return {};
  }
  // For "<script>var m = {};</script>" start is 0, the opening marker 16 long and end 18, which
  // leaves the 2 characters "{}".
  const std::string_view json =
      std::string_view(r.body).substr(start + kStart.size(), end - start - kStart.size());
  boost::system::error_code ec;
  boost::json::value value = boost::json::parse(json, ec);
  if (ec || !value.is_object()) {
    ADD_FAILURE() << "the render map is not a JSON object: " << json;
    return {};
  }
  return value.as_object();
}

std::vector<std::string> ArticleURLs(const boost::json::value& list) {
  std::vector<std::string> out;
  if (!list.is_array()) {
    ADD_FAILURE() << "not a list: " << boost::json::serialize(list);
    return out;
  }
  // List order is kept, so tests can check sorting. at() throws for an item without "URL", while
  // Text only records a failure.
  for (const auto& item : list.as_array()) out.push_back(Text(item.at("URL")));
  return out;
}

std::vector<std::string> Keys(const boost::json::object& object) {
  std::vector<std::string> keys;
  for (const auto& entry : object) keys.emplace_back(entry.key());
  // A Boost.JSON object iterates in insertion order; sorting lets tests compare with a fixed list.
  std::sort(keys.begin(), keys.end());
  return keys;
}

std::string Text(const boost::json::value& value) {
  if (!value.is_string()) {
    ADD_FAILURE() << "not a text: " << boost::json::serialize(value);
    return "";
  }
  return std::string(value.as_string());
}

std::string Base64(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    // Without the unsigned casts, a byte from 0x80 up could be sign-extended and spoil its
    // neighbours' bits.
    const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    // Three bytes make four 6-bit indexes: "own" gives 27, 55, 29, 46, that is "b3du".
    for (int shift : {18, 12, 6, 0}) out += kAlphabet[(n >> shift) & 63];
  }
  // One byte left: its 8 bits are filled up with zeros to two characters, so "M" becomes "TQ==".
  if (i + 1 == bytes.size()) {
    const unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    // Two bytes left: 16 bits fill three characters, so "Ma" becomes "TWE=".
    const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += '=';
  }
  return out;
}

// Turns it's into 'it''s'. Backslashes pass unchanged, which relies on PostgreSQL's
// standard_conforming_strings being on.
std::string SqlText(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

// NULL stays unquoted; a present but empty text becomes '', which PostgreSQL keeps distinct from
// NULL.
std::string SqlNullable(const std::optional<std::string>& text) {
  return text ? SqlText(*text) : "NULL";
}

}  // namespace blog::tests::webapp
