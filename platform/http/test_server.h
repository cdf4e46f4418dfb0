#pragma once
// For tests: an App started on an OS-chosen loopback port, stopped when the object goes.

#include <gtest/gtest.h>

#include <memory>

#include "platform/http/app.h"
#include "platform/http/test_client.h"

namespace platform::http::testing {

class TestServer {
 public:
  explicit TestServer(Config config = {}) : app_(std::make_unique<App>(WithTwoThreads(config))) {}
  ~TestServer() { app_->Stop(); }

  App& app() { return *app_; }
  // Starts serving; call after registering routes.
  void Start() {
    auto st = app_->Start("127.0.0.1:0");
    ASSERT_TRUE(st) << st.error().Text();
    port_ = app_->Port();
  }
  int port() const { return port_; }

  Response Get(std::string_view target,
               std::vector<std::pair<std::string, std::string>> headers = {}) {
    auto r = testing::Get(port_, target, std::move(headers));
    EXPECT_TRUE(r) << r.error().Text();
    return r ? *r : Response{};
  }
  Response Do(const Request& request) {
    auto r = testing::Do(port_, request);
    EXPECT_TRUE(r) << r.error().Text();
    return r ? *r : Response{};
  }

 private:
  static Config WithTwoThreads(Config config) {
    if (config.threads == 0) config.threads = 2;
    return config;
  }
  std::unique_ptr<App> app_;
  int port_ = 0;
};

}  // namespace platform::http::testing
