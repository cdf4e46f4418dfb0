#pragma once
// The test site: a fresh test database with the real server binary running on it, and the
// requests, data and checks that the HTTP-level tests of the public site share.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error/error.h"
#include "platform/http/test_client.h"
#include "tests/support/app_process.h"
#include "tests/support/error_pages.h"
#include "tests/support/form_encoding.h"
#include "tests/support/test_database.h"

namespace blog::tests::webapp {

using Response = platform::http::testing::Response;
using Headers = std::vector<std::pair<std::string, std::string>>;

// The site's title and domain name as readers and the owner see them. Written out here rather
// than taken from the implementation's constants, so that a changed or garbled constant fails.
inline constexpr std::string_view kSiteTitle = "Кворвейл — заметки программиста";
inline constexpr std::string_view kSiteDomain = "quorvale.ru";

// The owner's credentials in every test site: "owner" / "s3cret".
inline constexpr std::string_view kAuthorization = "Basic b3duZXI6czNjcmV0";
// The signing key of the token check.
inline constexpr std::string_view kJWTKey = "test-signing-key";

struct SiteOptions {
  std::map<std::string, std::string> settings{};  // on top of the base settings, replacing them
  std::filesystem::path web_dir{};                // empty: the repository's web/
  std::filesystem::path templates_dir{};          // empty: the repository's templates
  unsigned long open_files = 0;  // the server's open-files limit (soft and hard); 0: inherited
};

// Templates whose public pages and error page print their whole render map as one JSON
// object (the engine writes a map inside <script> as JSON); see RenderMap.
std::filesystem::path ProbeTemplates();

// One article row; absent optionals are SQL NULL.
struct ArticleRow {
  std::string url;
  std::string title;
  std::string publish_time = "2026-12-01 12:00:00+00";
  bool active = true;
  std::string text = "<p>Текст</p>";
  std::optional<std::string> preview_text{};
  std::optional<std::string> image{};
  std::optional<std::string> meta_keywords{};
  std::optional<std::string> meta_desc{};
};

class Site {
 public:
  // A new database from the template and the server on it (its standard error kept).
  static platform::error::Result<std::unique_ptr<Site>> Start(SiteOptions options = {});

  int Port() const { return app_->Port(); }
  TestDatabase& Db() { return *db_; }
  AppProcess& App() { return *app_; }
  // The server's standard error so far.
  std::string ServerLog() const { return app_->Stderr(); }

  // One request on a new connection; a transport failure fails the test.
  Response Send(const std::string& method, const std::string& target, Headers headers = {},
                const std::string& body = {});
  Response Get(const std::string& target, Headers headers = {}) {
    return Send("GET", target, std::move(headers));
  }
  // With the owner's credentials.
  Response Owner(const std::string& method, const std::string& target, Headers headers = {},
                 const std::string& body = {});
  // A form-encoded administration POST (fields already encoded) with the credentials.
  Response AdminPost(const std::string& target, const std::string& form);

  // Another instance of the server on the same database, with the same settings.
  platform::error::Result<std::unique_ptr<AppProcess>> StartInstance() const;
  // Kills the server (SIGKILL, no graceful stop) and starts it again on the same database and
  // settings, on a new port.
  platform::error::Status Restart();

  // SQL on the test database; an error fails the test.
  void Exec(const std::string& sql);
  std::vector<std::vector<std::string>> Rows(const std::string& sql);
  std::string Scalar(const std::string& sql);

  std::int64_t InsertArticle(const ArticleRow& row);
  std::int64_t InsertTag(const std::string& url, const std::string& name);
  void Link(std::int64_t article_id, std::int64_t tag_id);
  // Makes the article published and scheduled, as a save does, for the database's now() plus
  // `interval` (an SQL interval such as "1 day"; negative: a time gone by, as when the clock
  // reaches it before the switch has run).
  void Schedule(std::int64_t article_id, std::string_view interval = "1 day");

  // Empties the page cache the way the owner does, by an administration change: a tag is
  // added through /admin/tag/add and then removed again with SQL.
  void Flush();
  // No articles, tags or links, and an empty page cache.
  void Reset();

  // The number of statements the server has sent for this database so far (from the
  // PostgreSQL statement log; simple and extended protocol alike).
  std::size_t StatementCount() const;
  // The statements the server has sent for this database so far, with their values.
  std::vector<LoggedStatement> Statements() const;

 private:
  Site() = default;
  std::optional<TestDatabase> db_;
  std::unique_ptr<AppProcess> app_;
  std::map<std::string, std::string> settings_;
  int flushes_ = 0;
};

// A suite whose tests share one site, started by the suite's first test from
// `Suite::Options()` and stopped after its last. A failed start fails every test of the suite.
template <typename Suite>
class SharedSiteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!site_ && error_.empty()) {
      auto site = Site::Start(Suite::Options());
      if (site) {
        site_ = std::move(*site);
      } else {
        error_ = site.error().Text();
      }
    }
    ASSERT_TRUE(site_) << error_;
  }
  static void TearDownTestSuite() {
    site_.reset();
    error_.clear();
  }
  static Site& site() { return *site_; }

 private:
  inline static std::unique_ptr<Site> site_;
  inline static std::string error_;
};

// A SharedSiteTest whose every test starts on an empty site (Site::Reset). A suite that seeds
// more overrides SetUp, calls this one first and returns when it failed fatally.
template <typename Suite>
class ResetSiteTest : public SharedSiteTest<Suite> {
 protected:
  void SetUp() override {
    SharedSiteTest<Suite>::SetUp();
    if (this->HasFatalFailure()) return;
    this->site().Reset();
  }
};

// Text and error-page checks (tests/support/error_pages.h).
using blog::tests::Contains;
using blog::tests::IsInternalErrorPage;
using blog::tests::IsNotFoundPage;

// The render map printed by a probe template, or a failed check and an empty object.
boost::json::object RenderMap(const Response& r);
// The "URL" of every item of a list of the render map (a failed check and nothing for what is
// not a list).
std::vector<std::string> ArticleURLs(const boost::json::value& list);
// The keys of an object, sorted.
std::vector<std::string> Keys(const boost::json::object& object);
// `value` as a text; a failed check and "" when it is not one.
std::string Text(const boost::json::value& value);

// Standard Base64 of `bytes`.
std::string Base64(std::string_view bytes);
// An SQL text literal: quoted, quotes doubled; an absent text is NULL.
std::string SqlText(std::string_view text);
std::string SqlNullable(const std::optional<std::string>& text);
// application/x-www-form-urlencoded text of the fields.

}  // namespace blog::tests::webapp
