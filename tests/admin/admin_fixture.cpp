#include "tests/admin/admin_fixture.h"

#include <cstdlib>
#include <fstream>

namespace blog::tests::admin {

namespace {

constexpr std::string_view kUser = "owner";
constexpr std::string_view kPassword = "s3cret";
constexpr std::string_view kAuthorization = "Basic b3duZXI6czNjcmV0";  // owner:s3cret

std::string LogPath() {
  const char* path = std::getenv("BLOG_TEST_PG_LOG");
  return path ? path : "";
}

// The values of a "parameters: $1 = '5', $2 = NULL" log text (NULL as "NULL").
std::vector<std::string> ParseParams(std::string_view s) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < s.size()) {
    const std::size_t eq = s.find(" = ", pos);
    if (eq == std::string_view::npos) break;
    pos = eq + 3;
    std::string value;
    if (s.substr(pos, 4) == "NULL") {
      value = "NULL";
      pos += 4;
    } else if (pos < s.size() && s[pos] == '\'') {
      ++pos;
      while (pos < s.size()) {
        if (s[pos] == '\'') {
          if (pos + 1 < s.size() && s[pos + 1] == '\'') {
            value += '\'';
            pos += 2;
            continue;
          }
          ++pos;
          break;
        }
        value += s[pos++];
      }
    }
    out.push_back(std::move(value));
    if (s.substr(pos, 2) == ", ") pos += 2;
  }
  return out;
}

}  // namespace

Fields ValidArticle(const std::string& url) {
  return {{"title", "Заметка " + url},
          {"url", url},
          {"text", "<p>Текст статьи</p>"},
          {"preview_text", "Анонс"},
          {"image", "/img/a.png"},
          {"meta_keywords", ""},
          {"meta_description", "Описание"},
          {"is_active", "on"},
          {"publish_time", "2026-12-20T10:30:00+03:00"}};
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
  MarkLog();
}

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
  auto response = platform::http::testing::Do(app_->Port(), request);
  EXPECT_TRUE(response) << method << " " << target << ": " << response.error().Text();
  return response ? *response : Response{};
}

Response AdminTest::Post(const std::string& target, const Fields& fields, Headers headers) {
  headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
  return Send("POST", target, EncodeForm(fields), std::move(headers));
}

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
  for (const auto& row : Rows("SELECT tag_id FROM article_tag WHERE article_id = " +
                              std::to_string(article_id) + " ORDER BY tag_id")) {
    out.push_back(row.at(0));
  }
  return out;
}

void AdminTest::MarkLog() {
  std::ifstream in(LogPath(), std::ios::binary | std::ios::ate);
  log_mark_ = in ? static_cast<std::size_t>(in.tellg()) : 0;
}

std::vector<Logged> AdminTest::Statements() const {
  std::ifstream in(LogPath(), std::ios::binary);
  in.seekg(static_cast<std::streamoff>(log_mark_));
  const std::string tag = " db=" + db_->Name() + " ";
  std::vector<Logged> out;
  std::string line;
  bool after_execute = false;
  while (std::getline(in, line)) {
    const std::size_t at = line.find(tag);
    if (at == std::string::npos) {
      after_execute = false;
      continue;
    }
    const std::string_view rest = std::string_view(line).substr(at + tag.size());
    if (rest.starts_with("LOG:  statement: ")) {
      out.push_back({std::string(rest.substr(17)), {}});
      after_execute = false;
    } else if (rest.starts_with("LOG:  execute ")) {
      // "execute <unnamed>: SELECT ..." for statements sent with bound values.
      const std::size_t colon = rest.find(": ", 14);
      out.push_back({std::string(rest.substr(colon + 2)), {}});
      after_execute = true;
    } else if (rest.starts_with("DETAIL:  parameters: ") && after_execute) {
      out.back().params = ParseParams(rest.substr(21));
      after_execute = false;
    } else {
      after_execute = false;
    }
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

bool Contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

bool IsNotFoundPage(const Response& r) {
  return Contains(r.body, "Страница не найдена") && Contains(r.body, "404");
}

bool IsInternalErrorPage(const Response& r) {
  return Contains(r.body, "Внутренняя ошибка") && Contains(r.body, "500");
}

}  // namespace blog::tests::admin
