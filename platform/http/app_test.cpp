// The application over real loopback sockets: routing, middleware, errors, framing, limits.
#include "platform/http/app.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "platform/http/test_server.h"

namespace platform::http {
namespace {

using platform::error::Error;
using platform::error::Status;
using testing::Connection;
using testing::Request;
using testing::TestServer;

Handler Text(std::string text) {
  return [text](Ctx& c) { return c.Send(text); };
}

TEST(AppRouting, PatternsThroughTheServer) {
  TestServer server;
  server.app().Get("/", Text("main"));
  server.app().Get("/tag/:tag",
                   [](Ctx& c) { return c.Send("tag=" + std::string(c.Params("tag"))); });
  server.app().Get("/edit/:id<int>",
                   [](Ctx& c) { return c.Send("id=" + std::string(c.Params("id"))); });
  server.app().Get("/Article/List", Text("list"));
  server.Start();
  struct Case {
    std::string target;
    int status;
    std::string body;
  } cases[] = {
      {"/", 200, "main"},
      {"/tag/Go%20Lang", 200, "tag=Go%20Lang"},  // raw, case kept
      {"/tag/x/", 200, "tag=x"},                 // trailing slash ignored
      {"/TAG/x", 200, "tag=x"},                  // letter case ignored
      {"/tag/", 404, "Cannot GET /tag/"},        // an empty segment is no parameter
      {"/article/list", 200, "list"},
      {"/ARTICLE/LIST//", 200, "list"},
      {"/edit/5", 200, "id=5"},
      {"/edit/+5", 200, "id=+5"},
      {"/edit/005", 200, "id=005"},
      {"/edit/-5", 200, "id=-5"},
      {"/edit/9223372036854775807", 200, "id=9223372036854775807"},
      {"/edit/5a", 404, "Cannot GET /edit/5a"},
      {"/edit/abc", 404, "Cannot GET /edit/abc"},
      {"/edit/9223372036854775808", 404, "Cannot GET /edit/9223372036854775808"},
      {"/edit/5/6", 404, "Cannot GET /edit/5/6"},
      {"/nothing?x=1", 404, "Cannot GET /nothing"},
  };
  for (const Case& c : cases) {
    auto r = server.Get(c.target);
    EXPECT_EQ(r.status, c.status) << c.target;
    EXPECT_EQ(r.body, c.body) << c.target;
  }
}

}  // namespace
}  // namespace platform::http
