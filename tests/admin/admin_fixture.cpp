/*
 * Starts the server on a database of its own for each test, talks to it over HTTP and looks at the
 * effects through SQL and the statement log. SetUp creates the database, derives the server's
 * settings from it, starts the process and then marks the log. The request helpers add the owner's
 * credentials, except for public pages. The query and insert helpers go straight to the database,
 * past the server. Most helpers record a test failure themselves and return a harmless default, so
 * a test can use the result without checking it.
 */
#include "tests/admin/admin_fixture.h"

#include <chrono>
#include <cstdlib>

#include "tests/support/form_encoding.h"

namespace blog::tests::admin {

namespace {

// Longer than any limit the server puts on its own work.
constexpr std::chrono::seconds kLongestAnswer{60};

constexpr std::string_view kUser = "owner";
constexpr std::string_view kPassword = "s3cret";
constexpr std::string_view kAuthorization = "Basic b3duZXI6czNjcmV0";  // owner:s3cret

// A std::string cannot be built from the null pointer getenv gives for an unset variable, so that
// case becomes an empty path, which SetUp reports.
std::string LogPath() {
  const char* path = std::getenv("BLOG_TEST_PG_LOG");
  return path ? path : "";
}

}  // namespace

Fields ValidArticle(const std::string& url) {
  return ArticleForm(url, "Заметка " + url);
}

void AdminTest::SetUp() {
  auto db = TestDatabase::Create("admin");
  ASSERT_TRUE(db) << db.error().Text();
  db_.emplace(std::move(*db));
  ASSERT_FALSE(LogPath().empty())
      << "BLOG_TEST_PG_LOG is not set: run through scripts/test, which starts the server";
  settings_ = {
      {"DB_HOST", db_->Host()},
      {"DB_PORT", db_->Port()},
      {"DB_NAME", db_->Name()},
      {"DB_USER", db_->User()},
      {"DB_PASSWORD", db_->Password()},
      {"DB_MAX_OPEN_CONNS", "4"},
      {"DB_MAX_IDLE_CONNS", "2"},
      {"DB_MAX_CONN_LIFETIME", "300"},
      {"DB_MAX_IDLE_CONN_LIFETIME", "60"},
      {"BASIC_AUTH_USER", std::string(kUser)},
      {"BASIC_AUTH_PASSWORD", std::string(kPassword)},
      {"JWT_SECRET_KEY", "test-signing-key"},
      // With an errors address but no SMTP server, an internal error is logged, not mailed.
      {"ERRORS_EMAIL", "errors@example.test"},
      {"STATIC_VERSION", "1"},
  };
  RestartApp();
  // Comes after the start, so that statements logged while the server was starting are not counted
  // as the test's own.
  MarkLog();
}

// The old process is killed and dropped before the new one starts, so two servers never run on
// this fixture's database at once. On the first call, from SetUp, there is nothing to kill. The
// changes are merged into the stored settings, and the process gets a copy, which is why they last
// for later restarts.
void AdminTest::RestartApp(const std::map<std::string, std::string>& changes) {
  if (app_) app_->Kill();
  app_.reset();
  for (const auto& [key, value] : changes) settings_[key] = value;
  AppOptions options;
  options.settings = settings_;
  auto app = AppProcess::Start(std::move(options));
  ASSERT_TRUE(app) << app.error().Text();
  app_ = std::move(*app);
}

Response AdminTest::Send(const std::string& method, const std::string& target,
                         const std::string& body, Headers headers) {
  platform::http::testing::Request request;
  request.method = method;
  request.target = target;
  request.headers.emplace_back("Authorization", std::string(kAuthorization));
  for (auto& h : headers) request.headers.push_back(std::move(h));
  request.body = body;
  // An upload is answered once its picture is processed, which the server bounds by its own
  // limit (MEDIA_TIMEOUT, 30 s); a busy machine may take seconds for a photo.
  auto connection = platform::http::testing::Connection::Open(app_->Port(), kLongestAnswer);
  // A failed connection is turned into the same result type as a failed exchange, so the single
  // check below reports both. The test then goes on with an empty Response.
  auto response =
      connection ? connection->Do(request)
                 : platform::error::Result<Response>(platform::error::Fail(connection.error()));
  EXPECT_TRUE(response) << method << " " << target << ": " << response.error().Text();
  return response ? *response : Response{};
}

Response AdminTest::Post(const std::string& target, const Fields& fields, Headers headers) {
  headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
  return Send("POST", target, EncodeForm(fields), std::move(headers));
}

// Builds the request itself instead of calling Post, because Send records a test failure when no
// answer comes.
platform::error::Result<Response> AdminTest::TryPost(const std::string& target,
                                                     const Fields& fields) {
  platform::http::testing::Request request;
  request.method = "POST";
  request.target = target;
  request.headers = {{"Authorization", std::string(kAuthorization)},
                     {"Content-Type", "application/x-www-form-urlencoded"}};
  request.body = EncodeForm(fields);
  return platform::http::testing::Do(app_->Port(), request);
}

Response AdminTest::Public(const std::string& target) {
  auto response = platform::http::testing::Get(app_->Port(), target);
  EXPECT_TRUE(response) << target << ": " << response.error().Text();
  return response ? *response : Response{};
}

std::vector<std::vector<std::string>> AdminTest::Rows(const std::string& sql) {
  auto rows = db_->Query(sql);
  EXPECT_TRUE(rows) << sql << ": " << rows.error().Text();
  return rows ? *rows : std::vector<std::vector<std::string>>{};
}

// Anything but one row with one column gives a marker text instead of an access out of range.
std::string AdminTest::Scalar(const std::string& sql) {
  const auto rows = Rows(sql);
  EXPECT_EQ(rows.size(), 1u) << sql;
  if (rows.size() != 1 || rows[0].size() != 1) return "<no single value>";
  return rows[0][0];
}

void AdminTest::Exec(const std::string& sql) {
  auto st = db_->Exec(sql);
  ASSERT_TRUE(st) << sql << ": " << st.error().Text();
}

// If the insert fails, Scalar returns its marker and std::stoll throws on it, so no made-up id
// reaches the test. The publish time is fixed, and the text is the title in a paragraph.
std::int64_t AdminTest::InsertArticle(const std::string& url, const std::string& title,
                                      bool active) {
  return std::stoll(
      Scalar("INSERT INTO article (url, publish_time, title, text, is_active) VALUES ('" + url +
             "', '2026-12-01T12:00:00+03:00', '" + title + "', '<p>" + title + "</p>', " +
             (active ? "true" : "false") + ") RETURNING id"));
}

std::int64_t AdminTest::InsertTag(const std::string& url, const std::string& name) {
  return std::stoll(
      Scalar("INSERT INTO tag (url, tag) VALUES ('" + url + "', '" + name + "') RETURNING id"));
}

void AdminTest::Link(std::int64_t article_id, std::int64_t tag_id) {
  Exec("INSERT INTO article_tag (article_id, tag_id) VALUES (" + std::to_string(article_id) + ", " +
       std::to_string(tag_id) + ")");
}

std::vector<std::string> AdminTest::LinkedTags(std::int64_t article_id) {
  std::vector<std::string> out;
  // Sorted by the query, so a test can compare the whole list without depending on the order the
  // links were made in.
  for (const auto& row : Rows("SELECT tag_id FROM article_tag WHERE article_id = " +
                              std::to_string(article_id) + " ORDER BY tag_id")) {
    out.push_back(row.at(0));
  }
  return out;
}

void AdminTest::MarkLog() {
  log_mark_ = TestDatabase::LogEnd();
}

// Reads the log anew from the mark on each call and leaves the mark in place, so a second call
// gives the earlier statements again along with newer ones. A null parameter and the text "NULL"
// look the same in the result.
std::vector<Logged> AdminTest::Statements() const {
  std::vector<Logged> out;
  for (auto& s : db_->Statements(log_mark_)) {
    Logged logged{std::move(s.text), {}};
    for (auto& p : s.params) logged.params.push_back(p ? std::move(*p) : "NULL");
    out.push_back(std::move(logged));
  }
  return out;
}

std::vector<Logged> AdminTest::StatementsStartingWith(std::string_view prefix) const {
  std::vector<Logged> out;
  for (auto& s : Statements()) {
    if (std::string_view(s.text).starts_with(prefix)) out.push_back(std::move(s));
  }
  return out;
}

// Searches the raw page text tag by tag, taking the first '>' as the end of a tag. The first input
// with the name decides: without a value attribute the answer is nullopt even if a later input has
// one, while an empty value gives an empty string.
std::optional<std::string> InputValue(const std::string& page, const std::string& name) {
  // The leading space keeps attributes that merely end in "name", such as data-name, from
  // matching.
  const std::string named = " name=\"" + name + "\"";
  for (std::size_t at = page.find("<input"); at != std::string::npos;
       at = page.find("<input", at + 1)) {
    const std::string tag = page.substr(at, page.find('>', at) - at);
    if (tag.find(named) == std::string::npos) continue;
    const std::size_t value = tag.find(" value=\"");
    if (value == std::string::npos) return std::nullopt;
    // 8 is the length of the searched text: a space, "value", the equals sign and the opening
    // quote.
    const std::size_t start = value + 8;
    return tag.substr(start, tag.find('"', start) - start);
  }
  return std::nullopt;
}

}  // namespace blog::tests::admin
