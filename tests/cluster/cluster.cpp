/*
 * Runs several server processes against one temporary test database and gives tests the HTTP, SQL,
 * metrics and polling helpers to observe them. Start creates the database first, builds one
 * settings map from it and launches the instances with that map, which is kept so that Restart can
 * reuse it. The HTTP helpers address an instance by port, so they work equally against a proxy in
 * front of the cluster. Metric and InstanceID both read the text of a fresh scrape, and Await
 * polls a condition built from such calls.
 */
#include "tests/cluster/cluster.h"

#include <regex>
#include <sstream>
#include <thread>

#include "tests/support/form_encoding.h"

namespace blog::tests::cluster {

namespace testing = platform::http::testing;
using platform::error::Fail;

platform::error::Result<std::unique_ptr<Cluster>> Cluster::Start(
    int count, std::map<std::string, std::string> settings) {
  std::unique_ptr<Cluster> cluster(new Cluster());
  auto db = TestDatabase::Create("cluster");
  if (!db) return Fail(db.error());
  cluster->db_.emplace(std::move(*db));
  const TestDatabase& d = *cluster->db_;
  cluster->settings_ = {
      {"DB_HOST", d.Host()},
      {"DB_PORT", d.Port()},
      {"DB_NAME", d.Name()},
      {"DB_USER", d.User()},
      {"DB_PASSWORD", d.Password()},
      {"DB_MAX_OPEN_CONNS", "8"},
      {"DB_MAX_IDLE_CONNS", "4"},
      {"BASIC_AUTH_USER", "owner"},
      {"BASIC_AUTH_PASSWORD", "s3cret"},
      {"CACHE_UNSYNCED_MAX_AGE", "3600"},
      {"ERRORS_EMAIL", "errors@example.test"},  // internal errors in the log, mail off
  };
  // Caller settings are applied last, so a key that is already present, such as DB_MAX_OPEN_CONNS,
  // is replaced.
  for (auto& [key, value] : settings) cluster->settings_[key] = value;
  for (int i = 0; i < count; ++i) {
    auto app = AppProcess::Start({.settings = cluster->settings_});
    if (!app) return Fail(app.error());
    cluster->instances_.push_back(std::move(*app));
  }
  return cluster;
}

void Cluster::Restart(std::size_t i) {
  const int port = instances_.at(i)->Port();
  // The old process object goes before the new one starts because both use the same port; the port
  // had to be read first.
  instances_.at(i).reset();
  auto app = AppProcess::Start({.settings = settings_, .port = port});
  ASSERT_TRUE(app) << app.error().Text();
  instances_.at(i) = std::move(*app);
}

std::string Cluster::Scalar(const std::string& sql) {
  auto rows = db_->Query(sql);
  EXPECT_TRUE(rows) << rows.error().Text();
  // Only a failed query fails the test: a result that is not exactly one row of one column gives
  // "" silently, so inserts need a RETURNING of one column.
  return rows && rows->size() == 1 && (*rows)[0].size() == 1 ? (*rows)[0][0] : "";
}

Response Get(int port, const std::string& target, Headers headers) {
  auto r = testing::Get(port, target, std::move(headers));
  return r ? *r : Response{};
}

Response AdminPost(int port, const std::string& target,
                   const std::vector<std::pair<std::string, std::string>>& fields,
                   Headers headers) {
  testing::Request request{.method = "POST", .target = target};
  request.headers = {{"Authorization", std::string(kAuthorization)},
                     {"Content-Type", "application/x-www-form-urlencoded"}};
  // Extra headers are appended, so one named Content-Type would be sent beside the default, not
  // instead of it.
  for (auto& h : headers) request.headers.push_back(std::move(h));
  request.body = EncodeForm(fields);
  auto r = testing::Do(port, request);
  EXPECT_TRUE(r) << r.error().Text();
  return r ? *r : Response{};
}

namespace {

std::string Scrape(int port) {
  const Response r =
      Get(port, "/metrics",
          {{"Authorization", std::string(kAuthorization)}, {"Accept", "text/plain;version=0.0.4"}});
  return r.status == 200 ? r.body : "";
}

}  // namespace

std::optional<double> Metric(int port, const std::string& sample) {
  std::istringstream in(Scrape(port));
  for (std::string line; std::getline(in, line);) {
    // The space after the name forces a full match: "hits" takes 12 from "hits 12" but skips
    // "hits_total 12".
    if (line.size() > sample.size() && line.starts_with(sample) && line[sample.size()] == ' ') {
      return std::stod(line.substr(sample.size() + 1));
    }
  }
  return std::nullopt;
}

std::string InstanceID(int port) {
  static const std::regex id(R"re(quorvale_instance_info\{instance_id="([0-9a-f]+)"\})re");
  // The match results point into this string, so it must stay alive until the id is copied out.
  const std::string text = Scrape(port);
  std::smatch m;
  return std::regex_search(text, m, id) ? m[1].str() : "";
}

std::optional<std::chrono::microseconds> Await(const std::function<bool()>& done,
                                               std::chrono::milliseconds limit) {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    if (done()) {
      return std::chrono::duration_cast<std::chrono::microseconds>(
          std::chrono::steady_clock::now() - start);
    }
    // Checked after the condition, so even a zero limit tries once, and a change during the last
    // sleep still counts.
    if (std::chrono::steady_clock::now() - start > limit) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace blog::tests::cluster
