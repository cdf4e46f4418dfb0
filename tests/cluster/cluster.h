#pragma once
// Several instances of the real server binary on one fresh test database, and what the
// tests of their coherence need: their pages, a write through one of them, their figures.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/error/error.h"
#include "platform/http/test_client.h"
#include "tests/support/app_process.h"
#include "tests/support/form_encoding.h"
#include "tests/support/test_database.h"

namespace blog::tests::cluster {

using Response = platform::http::testing::Response;
using Headers = std::vector<std::pair<std::string, std::string>>;

// The owner's credentials in every instance: "owner" / "s3cret".
inline constexpr std::string_view kAuthorization = "Basic b3duZXI6czNjcmV0";

class Cluster {
 public:
  // A new database from the template and `count` instances on it, each with `settings` on
  // top of the base ones (pool, credentials; CACHE_UNSYNCED_MAX_AGE of an hour, so that only
  // the listener can make the pages of one instance follow another's writes).
  static platform::error::Result<std::unique_ptr<Cluster>> Start(
      int count, std::map<std::string, std::string> settings = {});

  TestDatabase& Db() { return *db_; }
  AppProcess& Instance(std::size_t i) { return *instances_.at(i); }
  int Port(std::size_t i) const { return instances_.at(i)->Port(); }
  std::size_t Size() const { return instances_.size(); }
  // Starts instance `i` again on its port (after it stopped); fails the test on an error.
  void Restart(std::size_t i);

  // SQL on the database; an error fails the test.
  std::string Scalar(const std::string& sql);

 private:
  Cluster() = default;
  std::optional<TestDatabase> db_;
  std::map<std::string, std::string> settings_;
  std::vector<std::unique_ptr<AppProcess>> instances_;
};

// One GET on a new connection; a transport failure is a response with status 0.
Response Get(int port, const std::string& target, Headers headers = {});
// A form-encoded administration POST with the owner's credentials.
Response AdminPost(int port, const std::string& target,
                   const std::vector<std::pair<std::string, std::string>>& fields,
                   Headers headers = {});

// The value of one sample of the instance's scrape (its whole "name{labels}"), or null.
std::optional<double> Metric(int port, const std::string& sample);
// The instance's id, from its scrape.
std::string InstanceID(int port);

// Waits until `done` holds, checking every 2 ms, up to `limit`; how long it took, or null.
std::optional<std::chrono::microseconds> Await(const std::function<bool()>& done,
                                               std::chrono::milliseconds limit);

}  // namespace blog::tests::cluster
