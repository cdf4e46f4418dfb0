/*
 * Brings up a PostgreSQL cluster, a database on it and the server binary, each needing the one
 * before, and takes them down in reverse. Page fetches, form posts and metric scrapes all go
 * through Send, which opens a connection for each request. SQL goes straight to the database, past
 * the server, so a test can prepare or check rows independently of the pages.
 */
#include "tests/faults/fault_site.h"

#include <sstream>

#include "tests/support/form_encoding.h"

namespace blog::tests::faults {

namespace testing = platform::http::testing;
using platform::error::Fail;

platform::error::Result<std::unique_ptr<FaultSite>> FaultSite::Start(
    std::map<std::string, std::string> settings, std::vector<std::string> server_settings) {
  // The constructor is private, out of std::make_unique's reach. An early return below destroys a
  // half-built site, so the destructor must cope with members not yet set.
  std::unique_ptr<FaultSite> site(new FaultSite());
  auto cluster = PrivateCluster::Start(server_settings);
  if (!cluster) return Fail(cluster.error());
  site->cluster_ = std::move(*cluster);
  auto db = site->cluster_->NewDatabase("fault");
  if (!db) return Fail(db.error());
  site->db_.emplace(std::move(*db));
  // Settings reads db_, so the database has to be in place first.
  auto app = AppProcess::Start({.settings = site->Settings(std::move(settings))});
  if (!app) return Fail(app.error());
  site->app_ = std::move(*app);
  return site;
}

FaultSite::~FaultSite() {
  app_.reset();
  // Null when the cluster failed to start. A cluster left frozen by a test would answer nothing
  // while db_ goes away.
  if (cluster_) cluster_->Thaw();
  db_.reset();
}

std::map<std::string, std::string> FaultSite::Settings(
    std::map<std::string, std::string> extra) const {
  std::map<std::string, std::string> settings = {
      {"DB_HOST", db_->Host()},          {"DB_PORT", db_->Port()},
      {"DB_NAME", db_->Name()},          {"DB_USER", db_->User()},
      {"DB_PASSWORD", db_->Password()},  {"DB_MAX_OPEN_CONNS", "4"},
      {"DB_MAX_IDLE_CONNS", "4"},        {"BASIC_AUTH_USER", "owner"},
      {"BASIC_AUTH_PASSWORD", "s3cret"}, {"HTTP_THREADS", "2"},
  };
  // A caller's value replaces the base one: DB_MAX_OPEN_CONNS given as "8" wins over "4".
  for (auto& [key, value] : extra) settings[key] = std::move(value);
  return settings;
}

platform::error::Result<std::unique_ptr<AppProcess>> FaultSite::StartAnother(
    std::map<std::string, std::string> settings) const {
  return AppProcess::Start({.settings = Settings(std::move(settings))});
}

namespace {

Response Send(int port, const testing::Request& request, std::chrono::milliseconds within) {
  auto conn = testing::Connection::Open(port, within);
  if (!conn) return {};
  auto r = conn->Do(request);
  return r ? *r : Response{};
}

}  // namespace

Response FaultSite::GetFrom(int port, const std::string& target, std::chrono::milliseconds within) {
  return Send(port, {.method = "GET", .target = target}, within);
}

Response FaultSite::Get(const std::string& target, std::chrono::milliseconds within) const {
  return GetFrom(Port(), target, within);
}

Response FaultSite::AdminPost(const std::string& target, const Fields& fields,
                              std::chrono::milliseconds within) const {
  testing::Request request{.method = "POST", .target = target};
  request.headers = {{"Authorization", std::string(kAuthorization)},
                     {"Content-Type", "application/x-www-form-urlencoded"}};
  request.body = EncodeForm(fields);
  return Send(Port(), request, within);
}

std::optional<double> FaultSite::Metric(const std::string& sample) const {
  testing::Request request{.method = "GET", .target = "/metrics"};
  request.headers = {{"Authorization", std::string(kAuthorization)},
                     {"Accept", "text/plain;version=0.0.4"}};
  std::istringstream in(Send(Port(), request, std::chrono::seconds(10)).body);
  for (std::string line; std::getline(in, line);) {
    // The blank after the name makes the match exact: "x_total" takes "x_total 3" and gives 3.0,
    // but passes over "x_total_old 3" and "x_total{a="b"} 3". The size test keeps the index inside
    // the line.
    if (line.size() > sample.size() && line.starts_with(sample) && line[sample.size()] == ' ') {
      return std::stod(line.substr(sample.size() + 1));
    }
  }
  return std::nullopt;
}

void FaultSite::Exec(const std::string& sql) {
  auto done = db_->Exec(sql);
  // ASSERT leaves only this function; the caller runs on unless it checks HasFatalFailure.
  ASSERT_TRUE(done) << done.error().Text();
}

std::string FaultSite::Scalar(const std::string& sql) {
  auto rows = db_->Query(sql);
  // EXPECT, since ASSERT cannot return from a function with a result.
  EXPECT_TRUE(rows) << rows.error().Text();
  if (!rows || rows->empty() || rows->front().empty()) return "";
  return rows->front().front();
}

std::int64_t FaultSite::InsertArticle(const std::string& url, const std::string& title,
                                      const std::string& publish_time) {
  // A failed insert makes Scalar return "", on which stoll throws std::invalid_argument.
  return std::stoll(
      Scalar("INSERT INTO article (url, title, publish_time, text, is_active) VALUES ('" + url +
             "', '" + title + "', '" + publish_time + "', '<p>Текст</p>', true) RETURNING id"));
}

}  // namespace blog::tests::faults
