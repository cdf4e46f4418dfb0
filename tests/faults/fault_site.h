#pragma once
// The real server binary on a database of a PostgreSQL cluster the test owns, for faults
// that reach the server from outside: a frozen server, a stopped backend, a full disk, an
// unconfirmed commit. Requests here wait as long as the server under test may take (each
// with a generous bound of its own), since these tests make the database slow on purpose.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/error/error.h"
#include "platform/http/test_client.h"
#include "tests/support/app_process.h"
#include "tests/support/error_pages.h"
#include "tests/support/eventually.h"
#include "tests/support/private_cluster.h"
#include "tests/support/test_database.h"

namespace blog::tests::faults {

using Response = platform::http::testing::Response;
using Fields = std::vector<std::pair<std::string, std::string>>;

// The owner's credentials: "owner" / "s3cret".
inline constexpr std::string_view kAuthorization = "Basic b3duZXI6czNjcmV0";

class FaultSite {
 public:
  // A cluster started with `server_settings` ("name=value"), a database on it, and the
  // server binary with `settings` over the base ones (pool of 4, credentials).
  static platform::error::Result<std::unique_ptr<FaultSite>> Start(
      std::map<std::string, std::string> settings = {},
      std::vector<std::string> server_settings = {});
  // The server first, then the database (on a thawed cluster), then the cluster.
  ~FaultSite();

  PrivateCluster& Cluster() { return *cluster_; }
  TestDatabase& Db() { return *db_; }
  AppProcess& App() { return *app_; }
  int Port() const { return app_->Port(); }
  // Starts another instance of the server on the same database (for the listener's tests).
  platform::error::Result<std::unique_ptr<AppProcess>> StartAnother(
      std::map<std::string, std::string> settings = {}) const;

  // One request on a new connection, waiting up to `within` for the answer; a transport
  // failure or a time-out is status 0.
  Response Get(const std::string& target,
               std::chrono::milliseconds within = std::chrono::seconds(30)) const;
  static Response GetFrom(int port, const std::string& target,
                          std::chrono::milliseconds within = std::chrono::seconds(30));
  // A form-encoded administration POST with the owner's credentials.
  Response AdminPost(const std::string& target, const Fields& fields,
                     std::chrono::milliseconds within = std::chrono::seconds(30)) const;
  // One sample of the server's scrape ("name" or "name{labels}"), or null.
  std::optional<double> Metric(const std::string& sample) const;

  // SQL on the test database; an error fails the test.
  void Exec(const std::string& sql);
  std::string Scalar(const std::string& sql);
  std::int64_t InsertArticle(const std::string& url, const std::string& title,
                             const std::string& publish_time = "2026-12-01 12:00:00+00");

 private:
  FaultSite() = default;
  std::map<std::string, std::string> Settings(std::map<std::string, std::string> extra) const;
  std::unique_ptr<PrivateCluster> cluster_;
  std::optional<TestDatabase> db_;
  std::unique_ptr<AppProcess> app_;
};

}  // namespace blog::tests::faults
