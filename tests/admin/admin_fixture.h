#pragma once
// A fixture for the administration pages: a fresh database, the real server binary on it
// (Basic credentials set, internal errors logged to the process's standard error, mail off),
// and helpers to post forms and read the server's statement log.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/http/test_client.h"
#include "tests/support/app_process.h"
#include "tests/support/error_pages.h"
#include "tests/support/form_encoding.h"
#include "tests/support/test_database.h"

namespace blog::tests::admin {

using Response = platform::http::testing::Response;
using Headers = std::vector<std::pair<std::string, std::string>>;
using Fields = std::vector<std::pair<std::string, std::string>>;  // form fields in order

// One statement the server logged for the test database, with its parameter values (NULL
// as "NULL").
struct Logged {
  std::string text;
  std::vector<std::string> params;
};

// A complete, valid article form (title, url, text, image, publish_time, is_active).
Fields ValidArticle(const std::string& url);

class AdminTest : public ::testing::Test {
 protected:
  void SetUp() override;

  // A request with the owner's Basic credentials (and `headers` after them).
  Response Send(const std::string& method, const std::string& target, const std::string& body = {},
                Headers headers = {});
  // A form-encoded POST with the owner's credentials.
  Response Post(const std::string& target, const Fields& fields, Headers headers = {});
  // The same, for callers that expect it may fail (the server killed meanwhile): no check.
  platform::error::Result<Response> TryPost(const std::string& target, const Fields& fields);
  Response Get(const std::string& target) { return Send("GET", target); }
  // A public page, without credentials.
  Response Public(const std::string& target);

  // Rows of a query on the test database; fails the test on an error.
  std::vector<std::vector<std::string>> Rows(const std::string& sql);
  // The single value of a one-row, one-column query.
  std::string Scalar(const std::string& sql);
  void Exec(const std::string& sql);

  std::int64_t InsertArticle(const std::string& url, const std::string& title, bool active = true);
  std::int64_t InsertTag(const std::string& url, const std::string& name);
  void Link(std::int64_t article_id, std::int64_t tag_id);
  // "tag_id" values of the article's links, ascending.
  std::vector<std::string> LinkedTags(std::int64_t article_id);

  // Marks the end of the statement log; Statements() gives what came after.
  void MarkLog();
  std::vector<Logged> Statements() const;
  // The texts of Statements() that begin with `prefix`.
  std::vector<Logged> StatementsStartingWith(std::string_view prefix) const;

  // The server's standard error so far (internal errors are logged there).
  std::string ServerLog() const { return app_->Stderr(); }

  // Stops the server (SIGKILL) and starts it again on the same database, with `changes`
  // made to its settings (these stay for later restarts).
  void RestartApp(const std::map<std::string, std::string>& changes = {});

  int Port() const { return app_->Port(); }
  // The server's settings, for a command run on the same database.
  const std::map<std::string, std::string>& Settings() const { return settings_; }

  std::optional<TestDatabase> db_;
  std::unique_ptr<AppProcess> app_;

 private:
  std::map<std::string, std::string> settings_;
  std::size_t log_mark_ = 0;
};

// The value attribute of the page's <input> named `name` as written (entities left as they
// are); nullopt when there is no such input or it has no value.
std::optional<std::string> InputValue(const std::string& page, const std::string& name);

// Text and error-page checks (tests/support/error_pages.h).
using blog::tests::Contains;
using blog::tests::IsInternalErrorPage;
using blog::tests::IsNotFoundPage;

}  // namespace blog::tests::admin
