// The application over real loopback sockets: routing, middleware, errors, framing, limits.
#include "platform/http/app.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/http/router.h"
#include "platform/http/test_server.h"

namespace platform::http {
namespace {

using platform::error::Error;
using platform::error::Status;
using testing::Connection;
using testing::Request;
using testing::TestServer;

// The handler keeps its own copy of the text, so it can answer any number of requests after the
// caller's string is gone.
Handler Text(std::string text) {
  return [text](Ctx& c) { return c.Send(text); };
}

// Sends a table of targets through one running server. Routes are registered before Start, because
// the table is read-only while the server runs.
TEST(AppRouting, PatternsThroughTheServer) {
  TestServer server;
  server.app().Get("/", Text("main"));
  server.app().Get("/tag/:tag",
                   [](Ctx& c) { return c.Send("tag=" + std::string(c.Params("tag"))); });
  server.app().Get("/edit/:id<int>",
                   [](Ctx& c) { return c.Send("id=" + std::string(c.Params("id"))); });
  // Registered in mixed case and requested below in lower and upper case, so the pattern's own
  // case must not matter either.
  server.app().Get("/Article/List", Text("list"));
  server.Start();
  // The two long numbers sit on either side of the signed 64-bit limit: 9223372036854775807 is the
  // largest that fits and matches, one more gives a 404. The last row shows that the 404 text
  // leaves out the query.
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

namespace platform::http {
namespace {

// Each handler adds its name to the trail, so the vector shows both which handlers ran and in what
// order.
TEST(AppRouting, MiddlewareRunsInOrderAndPassesOnWithNext) {
  std::vector<std::string> trail;
  std::mutex mu;
  // The returned handler holds trail and mu by reference, so both must outlive the server's use of
  // it. The name is copied, since the parameter ends when mark returns.
  auto mark = [&](std::string name) {
    return [&, name](Ctx& c) -> Status {
      {
        // The lock must end before Next runs: the following handler locks the same mutex inside
        // that call, and a std::mutex held by its own thread would deadlock.
        std::lock_guard lock(mu);
        trail.push_back(name);
      }
      return c.Next();
    };
  };
  TestServer server;
  server.app().Use(mark("use1"), mark("use2"));
  // One route may take several handlers. The first reaches the second only by calling Next, and
  // the second ends the chain by sending an answer without calling it.
  server.app().Get("/a", mark("route-mw"), [&](Ctx& c) {
    std::lock_guard lock(mu);
    trail.push_back("route");
    return c.Send("a");
  });
  server.app().Use(mark("late-use"));  // registered after /a: runs only for paths /a misses
  server.app().Get("/stop", [](Ctx& c) { return c.SetStatus(401).Send("no"); });
  server.Start();

  EXPECT_EQ(server.Get("/a").body, "a");
  EXPECT_EQ(trail, (std::vector<std::string>{"use1", "use2", "route-mw", "route"}));
  trail.clear();
  // "/stop" was registered after late-use, so late-use runs before it, though it did not run for
  // "/a".
  auto r = server.Get("/stop");
  EXPECT_EQ(r.status, 401);
  EXPECT_EQ(trail, (std::vector<std::string>{"use1", "use2", "late-use"}));
  trail.clear();
  EXPECT_EQ(server.Get("/zzz").status, 404);  // every middleware passed on; the router ends it
  EXPECT_EQ(trail, (std::vector<std::string>{"use1", "use2", "late-use"}));
}

// Counts the guard's runs for each request, so a row checks both the answer and whether the
// group's handler saw the path, including paths that end in a 404.
TEST(AppRouting, GroupMiddlewareCoversEveryPathWithThePlainPrefix) {
  // Atomic because the guard raises it on an I/O thread while the test thread resets and reads it.
  std::atomic<int> guarded{0};
  TestServer server;
  auto admin = server.app().Group("/admin", [&](Ctx& c) {
    ++guarded;
    return c.Next();
  });
  // The full pattern is "/admin/". As trailing slashes are ignored, it answers "/admin" too.
  admin.Get("/", Text("list"));
  admin.All("/tag/edit/:id<int>", [](Ctx& c) { return c.Send(std::string(c.Params("id"))); });
  server.app().Get("/public", Text("pub"));
  server.Start();
  // "/administrator" matches no route but begins with the text "/admin", so it expects a 404 and
  // still one guard run. "/public" lies outside the prefix and expects none.
  struct Case {
    std::string method, target;
    int status;
    std::string body;
    int guard_runs;
  } cases[] = {
      {"GET", "/admin", 200, "list", 1},
      {"GET", "/admin/", 200, "list", 1},
      {"GET", "/ADMIN", 200, "list", 1},
      {"POST", "/admin/tag/edit/7", 200, "7", 1},
      {"PATCH", "/admin/tag/edit/-7", 200, "-7", 1},
      {"GET", "/administrator", 404, "Cannot GET /administrator", 1},
      {"GET", "/admin/other", 404, "Cannot GET /admin/other", 1},
      {"GET", "/public", 200, "pub", 0},
  };
  for (const Case& c : cases) {
    // Reset before each request, so the count compared below belongs to this row alone.
    guarded = 0;
    auto r = server.Do({.method = c.method, .target = c.target});
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.target;
    EXPECT_EQ(r.body, c.body) << c.target;
    EXPECT_EQ(guarded.load(), c.guard_runs) << c.target;
  }
}

// The invariant behind group middleware: a path that a route under a prefix matches is always
// covered by that prefix, however it is spelt. Swept over paths built from pieces that have
// tripped routers: case, repeated and missing slashes, dot segments, look-alike prefixes.
TEST(AppRouting, EveryPathARouteMatchesIsCoveredByItsPrefix) {
  // Each pair is a prefix and a route below it, joined as Group joins them. "/api/" with "/thing"
  // therefore becomes "/api//thing", which puts a doubled slash into the pattern itself.
  const std::vector<std::pair<std::string, std::string>> routes = {
      {"/admin", "/"},
      {"/admin", "/tag/edit/:id<int>"},
      {"/admin", "/tag"},
      {"/api/", "/thing"},
      {"/api/", "/"},
      {"/a/b", "/:x"},
      {"/admin/", "/tag/:name"},
      {"", "/:any"},
  };
  const std::vector<std::string> pieces = {"",      "/",   "//",   "admin", "ADMIN",
                                           "Admin", "api", "APIs", "tag",   "edit",
                                           "7",     "-7",  ".",    "a",     "b"};
  // Every round extends all paths gathered so far by each of the 15 pieces, so the list grows
  // sixteenfold: 1, 16, 256, 4096, 65,536 and, after the fifth round, 1,048,576. Shorter paths are
  // extended again each time, so duplicates occur; they cost time but do not change the result.
  std::vector<std::string> paths = {""};
  for (int length = 0; length < 5; ++length) {
    std::vector<std::string> longer;
    for (const std::string& path : paths) {
      for (const std::string& piece : pieces) longer.push_back(path + "/" + piece);
    }
    paths.insert(paths.end(), longer.begin(), longer.end());
    // With 15 pieces the size first passes this bound after the fifth round, which is the last one
    // anyway. It matters once pieces or rounds are added, as each further round multiplies the
    // list again.
    if (paths.size() > 200'000) break;
  }
  // The expectation below runs only for paths that a pattern matches. Without this count, a
  // pattern that matched nothing would let the test pass without checking anything.
  int matched = 0;
  for (const auto& [prefix, route] : routes) {
    // Pattern and Prefix are called directly, without a server or sockets, which keeps a sweep
    // over about a million paths for each route affordable.
    const detail::Pattern pattern(prefix + route);
    const detail::Prefix covers(prefix);
    // Each path is tried as built and without its first character. The empty path is kept whole,
    // because substr(1) on an empty view would throw.
    for (const std::string& with_slash : paths) {
      // Also without the leading slash, which the server refuses but the router must not
      // rely on.
      for (const std::string_view path :
           {std::string_view(with_slash),
            std::string_view(with_slash).substr(with_slash.empty() ? 0 : 1)}) {
        // Made anew for each attempt, so parameters captured from one path cannot reach the next.
        detail::Params params;
        if (!pattern.Match(path, params)) continue;
        ++matched;
        EXPECT_TRUE(covers.Covers(path)) << "route " << prefix << route << ", path " << path;
      }
    }
  }
  EXPECT_GT(matched, 1000);  // the sweep reached the routes
}

// Separates three refusals: no route for the path (404), a route for the path but not for the
// method (405), and a method outside the known nine (400).
TEST(AppRouting, RouterErrorsAndUnknownMethods) {
  TestServer server;
  // Get and Post share one path, so the Allow header has to join the methods of both layers. HEAD
  // appears in it because a Get route carries that bit too.
  server.app().Get("/only-get", Text("g"));
  server.app().Post("/only-get", Text("p"));
  server.app().All("/any", [](Ctx& c) { return c.Send(std::string(c.Method())); });
  server.Start();
  // An empty allow column expects no Allow value, so the rows also check that only the 405 answers
  // name methods.
  struct Case {
    std::string method, target;
    int status;
    std::string body, allow;
  } cases[] = {
      {"GET", "/missing", 404, "Cannot GET /missing", ""},
      {"POST", "/missing/x", 404, "Cannot POST /missing/x", ""},
      {"DELETE", "/only-get", 405, "Method Not Allowed", "GET, HEAD, POST"},
      {"PUT", "/ONLY-GET/", 405, "Method Not Allowed", "GET, HEAD, POST"},
      {"OPTIONS", "/any", 200, "OPTIONS", ""},
      {"TRACE", "/any", 200, "TRACE", ""},
      {"CONNECT", "/any", 200, "CONNECT", ""},
      {"PROPFIND", "/any", 400, "Invalid http method", ""},
      {"get", "/any", 400, "Invalid http method", ""},  // methods are case-sensitive
  };
  for (const Case& c : cases) {
    auto r = server.Do({.method = c.method, .target = c.target});
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.target;
    EXPECT_EQ(r.body, c.body) << c.method << " " << c.target;
    EXPECT_EQ(r.Header("Allow"), c.allow) << c.method << " " << c.target;
  }
}

// An unknown method is refused with 400, and the connection ends after it, whatever the
// request said of it.
TEST(AppFraming, AnUnknownMethodEndsTheConnection) {
  TestServer server;
  server.app().All("/any", [](Ctx& c) { return c.Send("any"); });
  server.Start();
  // Covers no Connection header, one asking to close and one asking to keep the connection. All
  // three expect "close" in the answer, so the client's wish has no influence here.
  for (const std::string connection : {"", "Connection: close\r\n", "Connection: keep-alive\r\n"}) {
    SCOPED_TRACE(connection);
    auto conn = Connection::Open(server.port());
    ASSERT_TRUE(conn);
    // Each non-empty value brings its own line end, so the last "\r\n" forms the blank line that
    // ends the headers in all three cases.
    ASSERT_TRUE(conn->Write("PROPFIND /any HTTP/1.1\r\nHost: x\r\n" + connection + "\r\n"));
    auto r = conn->Read();
    ASSERT_TRUE(r) << r.error().Text();
    EXPECT_EQ(r->status, 400);
    EXPECT_EQ(r->Header("Connection"), "close");
    // The header alone only announces the end; this checks that the server really closes its side.
    EXPECT_TRUE(conn->ClosedByPeer());
  }
}

// Both requests use one connection on purpose. If HEAD sent body bytes, they would stand in front
// of the GET answer and spoil its parsing.
TEST(AppFraming, HeadSendsGetHeadersWithoutBody) {
  TestServer server;
  server.app().Get("/page", [](Ctx& c) {
    c.SetHeader("X-Extra", "1");
    return c.Send("twelve bytes", "text/html; charset=utf-8");
  });
  server.Start();
  auto conn = Connection::Open(server.port());
  ASSERT_TRUE(conn);
  auto head = conn->Do({.method = "HEAD", .target = "/page"});
  ASSERT_TRUE(head) << head.error().Text();
  EXPECT_EQ(head->status, 200);
  // The length is that of the body GET would send, "twelve bytes" with its 12 characters, though
  // HEAD sends none of them.
  EXPECT_EQ(head->Header("Content-Length"), "12");
  EXPECT_EQ(head->Header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(head->Header("X-Extra"), "1");
  EXPECT_TRUE(head->HasHeader("Date"));
  // No body bytes followed: the next response on the connection parses cleanly.
  auto get = conn->Do({.method = "GET", .target = "/page"});
  ASSERT_TRUE(get) << get.error().Text();
  EXPECT_EQ(get->body, "twelve bytes");
}

// Writes 40 requests at once, GET and POST in turn, before reading any answer. Bodies between the
// requests check that the server finds where each one ends.
TEST(AppFraming, KeepAliveAndPipeliningAnswerInOrder) {
  TestServer server;
  server.app().Get("/n/:n", [](Ctx& c) { return c.Send(std::string(c.Params("n"))); });
  server.app().Post("/echo", [](Ctx& c) { return c.Send(std::string(c.Body())); });
  server.Start();
  auto conn = Connection::Open(server.port());
  ASSERT_TRUE(conn);
  std::string batch;
  for (int i = 0; i < 20; ++i) {
    batch += "GET /n/" + std::to_string(i) + " HTTP/1.1\r\nHost: x\r\n\r\n";
    // The body must be exactly three bytes to fit its Content-Length. The remainder keeps the
    // number to one digit: for i = 17 the body is "b7!".
    batch += "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nb" +
             std::to_string(i % 10) + "!";
  }
  ASSERT_TRUE(conn->Write(batch));
  // Answers carry no request number, so only their order ties them to requests. Each round reads
  // the GET answer first and then the POST answer, as they were written.
  for (int i = 0; i < 20; ++i) {
    auto r = conn->Read();
    ASSERT_TRUE(r) << r.error().Text();
    EXPECT_EQ(r->body, std::to_string(i));
    auto e = conn->Read();
    ASSERT_TRUE(e) << e.error().Text();
    EXPECT_EQ(e->body, "b" + std::to_string(i % 10) + "!");
  }
  // HTTP/1.0 without keep-alive, and "Connection: close", end the connection after the answer.
  ASSERT_TRUE(conn->Write("GET /n/x HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
  auto last = conn->Read();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->Header("Connection"), "close");
  EXPECT_TRUE(conn->ClosedByPeer());
  auto old = Connection::Open(server.port());
  // This HTTP/1.0 request has neither a Host nor a Connection header. It is answered normally, and
  // the connection then ends without being asked to.
  ASSERT_TRUE(old->Write("GET /n/y HTTP/1.0\r\n\r\n"));
  auto r10 = old->Read();
  ASSERT_TRUE(r10);
  EXPECT_EQ(r10->body, "y");
  EXPECT_TRUE(old->ClosedByPeer());
}

}  // namespace
}  // namespace platform::http

namespace platform::http {
namespace {

// An error handler that shows what it received, the way an application's error page would.
Status ShowError(Ctx& c, const Error& e) {
  // Sends without setting a status, so the one chosen before the handler ran stays in place. The
  // printed code is the error's own, with 0 for none, and can differ from the status.
  return c.Send("handled: " + e.Text() + " code=" + std::to_string(e.Code().value_or(0)));
}

// Each route fails in its own way, and the table compares the status sent with the code that the
// error handler saw.
TEST(AppErrors, ErrorStatusUnlessTheHandlerChoseOne) {
  TestServer server({.error_handler = ShowError});
  server.app().Get("/plain", [](Ctx&) -> Status { return platform::error::Fail("db down"); });
  server.app().Get("/coded", [](Ctx&) -> Status { return platform::error::Fail(ErrNotFound()); });
  // The wrapping error has no code of its own, so the body shows code=0, while the status 403
  // comes from the error inside it.
  server.app().Get("/wrapped", [](Ctx&) -> Status {
    return platform::error::Fail(platform::error::Wrap("loading: %w", NewError(403, "nope")));
  });
  // The handler sets 202 before failing. That choice wins over the 500 an error without a code
  // would otherwise give.
  server.app().Get("/chosen", [](Ctx& c) -> Status {
    c.SetStatus(202);
    return platform::error::Fail("late failure");
  });
  // The next three routes throw a standard exception, the project's own Error and a plain int. The
  // first gives its what() text, the second keeps its code 409, and the int, which has no text,
  // becomes "unknown failure".
  server.app().Get("/throws", [](Ctx&) -> Status { throw std::runtime_error("boom"); });
  server.app().Get("/throws-error", [](Ctx&) -> Status { throw NewError(409, "thrown"); });
  server.app().Get("/throws-int", [](Ctx&) -> Status { throw 42; });
  server.Start();
  struct Case {
    std::string target;
    int status;
    std::string body;
  } cases[] = {
      {"/plain", 500, "handled: db down code=0"},
      {"/coded", 404, "handled: Not Found code=404"},
      {"/wrapped", 403, "handled: loading: nope code=0"},  // the code is found in the chain
      {"/chosen", 202, "handled: late failure code=0"},
      {"/missing", 404, "handled: Cannot GET /missing code=404"},
      {"/throws", 500, "handled: boom code=0"},
      {"/throws-error", 409, "handled: thrown code=409"},
      {"/throws-int", 500, "handled: unknown failure code=0"},
  };
  // One connection for all: a failing or throwing handler leaves it usable.
  auto conn = Connection::Open(server.port());
  ASSERT_TRUE(conn);
  for (const Case& c : cases) {
    auto r = conn->Do({.target = c.target});
    ASSERT_TRUE(r) << c.target << ": " << r.error().Text();
    EXPECT_EQ(r->status, c.status) << c.target;
    EXPECT_EQ(r->body, c.body) << c.target;
  }
}

// The request first fails with a 404, then the error handler fails as well. The expected status is
// 500 in every case, so the second failure replaces the first one's code.
TEST(AppErrors, FailingErrorHandlerGivesInternalServerError) {
  struct Case {
    std::string name;
    ErrorHandler handler;
    std::string body;
  } cases[] = {
      {"returns an error", [](Ctx&, const Error&) -> Status { return platform::error::Fail("x"); },
       "Internal Server Error"},
      {"throws", [](Ctx&, const Error&) -> Status { throw std::runtime_error("x"); },
       "Internal Server Error"},
      {"wrote a body first",
       [](Ctx& c, const Error&) -> Status {
         // Fills the body directly and then fails. Bytes already written are kept, so the client
         // gets "partial" instead of the standard text, though the status is still 500.
         c.ResponseBody() = "partial";
         return platform::error::Fail("x");
       },
       "partial"},
  };
  for (Case& c : cases) {
    // The error handler belongs to the Config given at construction, so each case needs a server
    // of its own.
    TestServer server({.error_handler = c.handler});
    server.app().Get("/nf", [](Ctx&) -> Status { return platform::error::Fail(ErrNotFound()); });
    server.Start();
    auto r = server.Get("/nf");
    EXPECT_EQ(r.status, 500) << c.name;
    EXPECT_EQ(r.body, c.body) << c.name;
  }
}

// No route and no error handler are set, so the router's 404 goes through the built-in handling,
// which sends the error's text as plain text.
TEST(AppErrors, DefaultErrorHandlerSendsTheText) {
  TestServer server;
  server.Start();
  auto r = server.Get("/x");
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.body, "Cannot GET /x");
  EXPECT_EQ(r.Header("Content-Type"), "text/plain; charset=utf-8");
}

TEST(AppResponses, RedirectAndHeaders) {
  TestServer server;
  server.app().Post("/save", [](Ctx& c) -> platform::error::Status {
    // A body sent before a redirect is replaced by it.
    if (auto sent = c.Send("dropped"); !sent) return sent;
    // The expected answer is a 302 with an empty body, so nothing of "dropped" may remain.
    return c.Redirect("/admin");
  });
  // AppendHeader joins values with a comma and skips one already present, ignoring letter case.
  // Appending "Origin", "Accept" and "origin" therefore leaves "Origin, Accept". The handler sends
  // the joined value as its body as well.
  server.app().Get("/vary", [](Ctx& c) {
    c.AppendHeader("Vary", "Origin");
    c.AppendHeader("Vary", "Accept");
    c.AppendHeader("Vary", "origin");
    c.SetHeader("X-Evil", "a\r\nSet-Cookie: x=1");
    return c.Send(std::string(c.ResponseHeader("Vary")));
  });
  server.app().Get("/weird", [](Ctx& c) { return c.SetStatus(42).Send("x"); });
  server.Start();
  EXPECT_EQ(server.Get("/weird").status, 500);  // no three-digit status to send
  auto r = server.Do({.method = "POST", .target = "/save"});
  EXPECT_EQ(r.status, 302);
  EXPECT_EQ(r.Header("Location"), "/admin");
  EXPECT_EQ(r.body, "");
  auto v = server.Get("/vary");
  EXPECT_EQ(v.Header("Vary"), "Origin, Accept");
  EXPECT_FALSE(v.HasHeader("Set-Cookie"));  // a line break cannot start a header
}

// Tries all four pairings of one shared socket and one socket per thread.
TEST(AppListen, PortHeldElsewhereFailsToListen) {
  // SO_REUSEPORT sockets of one user may share a port: another copy of the server that uses
  // them must still fail, whichever way either copy listens.
  for (const bool first_reuses : {false, true}) {
    for (const bool second_reuses : {false, true}) {
      SCOPED_TRACE(std::string(first_reuses ? "reuseport" : "one socket") + " first, " +
                   (second_reuses ? "reuseport" : "one socket") + " second");
      TestServer first({.threads = 2, .reuse_port = first_reuses});
      first.app().Get("/", [](Ctx& c) { return c.Send("first"); });
      // The first server must be running before its port is read, as the second one is pointed at
      // that same number.
      first.Start();
      App second({.threads = 2, .reuse_port = second_reuses});
      auto st = second.Start("127.0.0.1:" + std::to_string(first.port()));
      ASSERT_FALSE(st);
      EXPECT_TRUE(st.error().Text().starts_with("failed to listen: ")) << st.error().Text();
      // Checks the reason too, so a bind that failed for some other cause would not pass.
      EXPECT_NE(st.error().Text().find("in use"), std::string::npos) << st.error().Text();
      // The first copy still has the port to itself.
      for (int i = 0; i < 8; ++i) EXPECT_EQ(first.Get("/").body, "first");
      // 99999 is above 65535, the largest port number. The earlier failure left the second App
      // without a server, so this call gets as far as Bind and fails on the address itself.
      auto bad = second.Start("127.0.0.1:99999");
      ASSERT_FALSE(bad);
      EXPECT_TRUE(bad.error().Text().starts_with("failed to listen: ")) << bad.error().Text();
    }
  }
}

// Listen runs on a thread of its own, because it returns only when serving ends. The address asks
// for port 0, so the OS picks a free one, which Port then reports.
TEST(AppListen, ListenBlocksUntilStop) {
  App app({.threads = 2});
  app.Get("/", [](Ctx& c) { return c.Send("up"); });
  std::thread serving([&] { EXPECT_TRUE(app.Listen("127.0.0.1:0")); });
  int port = 0;
  // Port gives 0 until the bind is done, so this loop waits for a real number, for about one
  // second at most (200 rounds of 5 ms).
  for (int i = 0; i < 200 && port == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    port = app.Port();
  }
  ASSERT_NE(port, 0);
  auto r = testing::Get(port, "/");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "up");
  // Stop makes the server's Run return, and with it Listen. The join would hang here if Listen
  // stayed blocked.
  app.Stop();
  serving.join();
}

// Compares thread priorities: the task reads its own while it runs, a request handler reads that
// of an I/O thread, and the test thread gives the value expected for the latter.
TEST(AppTasks, EveryRunsRepeatedlyOnTheServerAtTheLowestPriority) {
  // On Linux the nice value belongs to a thread, and getpriority accepts a thread id, so the
  // result describes whichever thread calls this.
  const auto nice_here = [] { return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())); };
  std::atomic<int> runs{0};
  std::atomic<int> nice{0};
  TestServer server;
  server.app().Get("/nice", [&](Ctx& c) { return c.Send(std::to_string(nice_here())); });
  server.app().Every(std::chrono::milliseconds(10), [&] {
    // Stored before the counter goes up, so once the test thread has seen a run counted, the
    // priority is already there to read.
    nice = nice_here();
    ++runs;
  });
  server.Start();
  // Three runs at 10 ms intervals need little more than 30 ms. The limit of 500 rounds of 5 ms,
  // about 2.5 seconds, leaves room for a busy machine, and the loop ends as soon as the third run
  // is counted.
  for (int i = 0; i < 500 && runs < 3; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_GE(runs.load(), 3);
  // 19 is the highest nice value on Linux and so the lowest priority.
  EXPECT_EQ(nice.load(), 19) << "the task thread shares the I/O threads' priority";
  // The I/O threads keep the process's.
  EXPECT_EQ(server.Do({.target = "/nice"}).body, std::to_string(nice_here()));
}

}  // namespace
}  // namespace platform::http
