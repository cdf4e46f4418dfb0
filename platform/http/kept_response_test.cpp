// Answers kept as bytes (Ctx::KeepResponse): which requests get them, that they are the very
// answer the handlers gave, and when the handlers run again.
#include "platform/http/kept_response.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/http/kept_table.h"
#include "platform/http/served.h"
#include "platform/http/test_server.h"

namespace platform::http {
namespace {

using testing::Connection;
using testing::Response;
using testing::TestServer;
using Clock = std::chrono::system_clock;
using Headers = std::vector<std::pair<std::string, std::string>>;

// A page whose handler asks for its answer to be kept, counting how often it runs. The answer
// names the Accept-Encoding and Host it was made for, so a wrong reuse shows.
struct KeptPage {
  explicit KeptPage(Config config = {.threads = 1}) : server(config) {
    server.app().Get("/page", [this](Ctx& c) {
      ++runs;
      c.SetHeader("ETag", "\"7\"");
      c.AppendHeader("Vary", "Accept-Encoding");
      if (owner) c.KeepResponse(kept, owner, until);
      return c.Send(std::string(c.Header("Host")) + " " + std::string(c.Header("Accept-Encoding")),
                    "text/html; charset=utf-8");
    });
    server.app().Get("/other", [](Ctx& c) { return c.Send("other"); });
    server.Start();
  }
  TestServer server;
  KeptResponse kept;
  std::shared_ptr<int> owner = std::make_shared<int>(0);
  Clock::time_point until = Clock::time_point::max();
  std::atomic<int> runs{0};
};

Headers WithoutDate(const Response& r) {
  Headers out;
  for (const auto& h : r.headers) {
    if (h.first != "Date") out.push_back(h);
  }
  return out;
}

TEST(KeptResponse, PlainRequestsGetTheHandlersAnswerWithoutRunningThem) {
  KeptPage page;
  auto conn = Connection::Open(page.server.port());
  ASSERT_TRUE(conn);
  const Headers gzip = {{"Accept-Encoding", "gzip"}};
  auto first = conn->Do({.target = "/page", .headers = gzip});
  ASSERT_TRUE(first);
  ASSERT_NE(page.kept.Bytes(), nullptr);
  for (int i = 0; i < 5; ++i) {
    auto again = conn->Do({.target = "/page", .headers = gzip});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 200);
    EXPECT_EQ(WithoutDate(*again), WithoutDate(*first));
    EXPECT_EQ(again->body, first->body);
    EXPECT_FALSE(again->Header("Date").empty());
  }
  auto head = conn->Do({.method = "HEAD", .target = "/page", .headers = gzip});
  ASSERT_TRUE(head);
  EXPECT_EQ(WithoutDate(*head), WithoutDate(*first));
  EXPECT_EQ(head->body, "");
  // A new connection on the same thread finds the kept bytes too.
  auto other_conn = testing::Get(page.server.port(), "/page", gzip);
  ASSERT_TRUE(other_conn);
  EXPECT_EQ(other_conn->body, first->body);
  EXPECT_EQ(page.runs.load(), 1);
}

TEST(KeptResponse, OtherRequestsRunTheHandlers) {
  struct Case {
    std::string name;
    testing::Request request;
    int runs;  // of the handler, after the plain request and two of these
  };
  const Case cases[] = {
      // Another key: its own answer, kept in turn.
      {"another Accept-Encoding", {.target = "/page", .headers = {{"Accept-Encoding", "br"}}}, 2},
      {"another Host", {.target = "/page", .headers = {{"Host", "b.example"}}}, 2},
      {"a query", {.target = "/page?x=1"}, 2},
      // Not plain: the handler every time.
      {"Origin", {.target = "/page", .headers = {{"Origin", "http://a.example"}}}, 3},
      {"If-None-Match", {.target = "/page", .headers = {{"If-None-Match", "\"7\""}}}, 3},
      {"If-Modified-Since",
       {.target = "/page", .headers = {{"If-Modified-Since", "Sun, 06 Nov 1994 08:49:37 GMT"}}},
       3},
      {"Range", {.target = "/page", .headers = {{"Range", "bytes=0-1"}}}, 3},
      {"Connection: close", {.target = "/page", .headers = {{"Connection", "close"}}}, 3},
      {"a body", {.method = "GET", .target = "/page", .body = "x"}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeptPage page;
    ASSERT_TRUE(testing::Get(page.server.port(), "/page"));  // kept for the plain request
    for (int i = 0; i < 2; ++i) {
      auto r = testing::Do(page.server.port(), c.request);
      ASSERT_TRUE(r);
      EXPECT_EQ(r->status, 200);
    }
    EXPECT_EQ(page.runs.load(), c.runs);
  }
  // HTTP/1.0, by hand.
  KeptPage page;
  ASSERT_TRUE(testing::Get(page.server.port(), "/page"));
  for (int i = 0; i < 2; ++i) {
    auto conn = Connection::Open(page.server.port());
    ASSERT_TRUE(conn);
    ASSERT_TRUE(conn->Write("GET /page HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n"));
    ASSERT_TRUE(conn->Read());
  }
  EXPECT_EQ(page.runs.load(), 3);
}

TEST(KeptResponse, TheHandlersRunAgainOnceTheAnswerNoLongerHolds) {
  {
    SCOPED_TRACE("the owner has gone");
    KeptPage page;
    ASSERT_TRUE(testing::Get(page.server.port(), "/page"));
    ASSERT_TRUE(testing::Get(page.server.port(), "/page"));
    EXPECT_EQ(page.runs.load(), 1);
    page.owner.reset();  // from now on the handler asks for nothing
    ASSERT_TRUE(testing::Get(page.server.port(), "/page"));
    ASSERT_TRUE(testing::Get(page.server.port(), "/page"));
    EXPECT_EQ(page.runs.load(), 3);
  }
  {
    SCOPED_TRACE("its time is over");
    KeptPage page;
    page.until = Clock::now() - std::chrono::seconds(1);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(testing::Get(page.server.port(), "/page"));
    EXPECT_EQ(page.runs.load(), 3);
  }
  {
    SCOPED_TRACE("kept_response_age of 0: the handlers always run");
    KeptPage page({.threads = 1, .kept_response_age = std::chrono::seconds(0)});
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(testing::Get(page.server.port(), "/page"));
    EXPECT_EQ(page.runs.load(), 3);
  }
}

TEST(KeptResponse, OnlyASuccessIsKept) {
  TestServer server({.threads = 1});
  KeptResponse kept;
  auto owner = std::make_shared<int>(0);
  std::atomic<int> runs{0};
  server.app().Get("/gone", [&](Ctx& c) {
    ++runs;
    c.KeepResponse(kept, owner, Clock::time_point::max());
    c.SetStatus(404);
    return c.Send("gone");
  });
  server.Start();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(server.Get("/gone").status, 404);
  EXPECT_EQ(runs.load(), 3);
  EXPECT_EQ(kept.Bytes(), nullptr);
}

// An owner that is gone by the time the answer is written (a page dropped from its cache
// meanwhile) keeps nothing, and the kept object that went with it is not touched.
TEST(KeptResponse, AnOwnerGoneBeforeTheWriteKeepsNothing) {
  TestServer server({.threads = 1});
  std::atomic<int> runs{0};
  server.app().Get("/brief", [&runs](Ctx& c) {
    ++runs;
    // Not make_shared: the object's memory must go with the last owner, weak ones or not.
    std::shared_ptr<KeptResponse> kept(new KeptResponse);
    c.KeepResponse(*kept, kept, Clock::time_point::max());
    return c.Send("brief");
  });
  server.Start();
  auto conn = Connection::Open(server.port());
  ASSERT_TRUE(conn);
  for (int i = 0; i < 3; ++i) {
    auto r = conn->Do({.target = "/brief"});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "brief");
  }
  EXPECT_EQ(runs.load(), 3);
}

TEST(KeptResponse, PipelinedRequestsAreAnsweredInOrder) {
  KeptPage page;
  ASSERT_TRUE(testing::Get(page.server.port(), "/page"));
  auto conn = Connection::Open(page.server.port());
  ASSERT_TRUE(conn);
  const std::string kept = "GET /page HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  const std::string other = "GET /other HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  const std::string head = "HEAD /page HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  ASSERT_TRUE(conn->Write(kept + kept + other + kept + head + kept));
  for (const std::string want : {"kept", "kept", "other", "kept", "head", "kept"}) {
    SCOPED_TRACE(want);
    auto r = conn->Read(want == "head");
    ASSERT_TRUE(r) << r.error().Text();
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, want == "other" ? "other" : want == "head" ? "" : "127.0.0.1 ");
  }
  EXPECT_EQ(page.runs.load(), 1);
}

// Answers sent from kept bytes are told to Config::on_served like any other: the route that
// first answered, the status and the body's size (none for HEAD), one report per request,
// pipelined or not.
TEST(KeptResponse, KeptAnswersAreReportedLikeTheHandlersOnes) {
  struct Reports {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<Served> got;  // views cleared: only the copied fields are read
    std::vector<std::string> routes, methods;
  };
  auto reports = std::make_shared<Reports>();
  KeptPage page({.threads = 1, .on_served = [reports](const Served& s) {
                   std::lock_guard lock(reports->mu);
                   reports->routes.emplace_back(s.route);
                   reports->methods.emplace_back(s.method);
                   reports->got.push_back(Served{
                       .status = s.status, .body_bytes = s.body_bytes, .written = s.written});
                   reports->cv.notify_all();
                 }});
  auto first = testing::Get(page.server.port(), "/page");
  ASSERT_TRUE(first);
  auto conn = Connection::Open(page.server.port());
  ASSERT_TRUE(conn);
  const std::string get = "GET /page HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  const std::string head = "HEAD /page HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  ASSERT_TRUE(conn->Write(get + get + head));
  for (const bool head_only : {false, false, true}) ASSERT_TRUE(conn->Read(head_only));
  ASSERT_TRUE(conn->Do({.target = "/page"}));
  EXPECT_EQ(page.runs.load(), 1);

  std::unique_lock lock(reports->mu);
  // A report is made once its answer is out, so the last one may come just after it was read.
  ASSERT_TRUE(reports->cv.wait_for(lock, std::chrono::seconds(10),
                                   [&] { return reports->got.size() >= 5; }));
  ASSERT_EQ(reports->got.size(), 5u);
  const std::vector<std::string> methods = {"GET", "GET", "GET", "HEAD", "GET"};
  EXPECT_EQ(reports->methods, methods);
  for (std::size_t i = 0; i < reports->got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(reports->routes[i], "/page");
    EXPECT_EQ(reports->got[i].status, 200);
    EXPECT_EQ(reports->got[i].body_bytes, methods[i] == "HEAD" ? 0 : first->body.size());
    EXPECT_TRUE(reports->got[i].written);
  }
}

// A raw client on loopback that sends a request and then reads nothing until asked, so that
// the server's answer waits in its hands.
class SlowReader {
 public:
  SlowReader(int port, std::string_view request) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    const int small = 4096;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ =
        ::connect(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 &&
        ::send(fd_, request.data(), request.size(), 0) == static_cast<ssize_t>(request.size());
  }
  SlowReader(const SlowReader&) = delete;
  SlowReader& operator=(const SlowReader&) = delete;
  ~SlowReader() { ::close(fd_); }

  bool connected() const { return connected_; }
  // Waits up to 10 s for the answer's first bytes.
  bool AnswerBegun() {
    pollfd p{.fd = fd_, .events = POLLIN, .revents = 0};
    return ::poll(&p, 1, 10'000) == 1;
  }
  // Reads until `enough` holds for the bytes so far, the peer closes, or nothing comes for 10 s.
  std::string Read(const std::function<bool(const std::string&)>& enough) {
    std::string got;
    char chunk[64 * 1024];
    while (!enough(got) && AnswerBegun()) {
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      got.append(chunk, static_cast<std::size_t>(n));
    }
    return got;
  }

 private:
  int fd_;
  bool connected_ = false;
};

// A kept answer larger than the socket takes at once is written whole to a client that reads
// slowly, even when the table lets go of the kept bytes before the client reads (a page
// dropped from its cache meanwhile).
TEST(KeptResponse, ASlowReadersAnswerOutlivesTheKeptBytes) {
  TestServer server({.threads = 1});
  std::string body(32 << 20, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 23);
  std::mutex mu;
  std::shared_ptr<KeptResponse> current;  // the owner of what is kept now
  std::atomic<int> runs{0};
  server.app().Get("/big", [&](Ctx& c) {
    ++runs;
    // Not make_shared: the kept bytes go with the last owner.
    std::shared_ptr<KeptResponse> kept(new KeptResponse);
    c.KeepResponse(*kept, kept, Clock::time_point::max());
    std::lock_guard lock(mu);
    current = kept;
    return c.Send(body, "application/octet-stream");
  });
  server.Start();
  auto first = testing::Get(server.port(), "/big");
  ASSERT_TRUE(first);
  ASSERT_EQ(first->body.size(), body.size());

  SlowReader slow(server.port(), "GET /big HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  ASSERT_TRUE(slow.connected());
  ASSERT_TRUE(slow.AnswerBegun());
  // The owner goes; the next request finds the bytes no longer held, so the table drops them
  // and the handler runs again.
  {
    std::lock_guard lock(mu);
    current.reset();
  }
  auto again = testing::Get(server.port(), "/big");
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->body == body);
  EXPECT_EQ(runs.load(), 2);  // the slow client was answered from the kept bytes

  constexpr std::string_view kHeadEnd = "\r\n\r\n";
  const auto whole = [&](const std::string& got) {
    const std::size_t at = got.find(kHeadEnd);
    return at != std::string::npos && got.size() >= at + kHeadEnd.size() + body.size();
  };
  const std::string answer = slow.Read(whole);
  ASSERT_TRUE(whole(answer)) << answer.size() << " bytes came";
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 "));
  const std::size_t body_at = answer.find(kHeadEnd) + kHeadEnd.size();
  EXPECT_EQ(answer.size(), body_at + body.size());
  EXPECT_TRUE(answer.compare(body_at, std::string::npos, body) == 0) << "the body differs";
}

TEST(PlainRequestKey, TheFieldsThatMakeARequestPlain) {
  struct Case {
    std::string name;
    std::string method;
    int version;
    detail::HeaderList headers;
    bool plain;
  };
  auto fields = [](std::initializer_list<std::pair<std::string_view, std::string_view>> list) {
    detail::HeaderList h;
    for (const auto& [name, value] : list) h.Add(name, value);
    return h;
  };
  const Case cases[] = {
      {"GET", "GET", 11, fields({{"Host", "a"}}), true},
      {"HEAD", "HEAD", 11, fields({{"host", "a"}, {"accept-encoding", "br"}}), true},
      {"keep-alive", "GET", 11, fields({{"Host", "a"}, {"Connection", "Keep-Alive"}}), true},
      {"cookies and the like", "GET", 11, fields({{"Host", "a"}, {"Cookie", "x=1"}}), true},
      {"POST", "POST", 11, fields({{"Host", "a"}}), false},
      {"lower-case method", "get", 11, fields({{"Host", "a"}}), false},
      {"HTTP/1.0", "GET", 10, fields({{"Host", "a"}}), false},
      {"no Host", "GET", 11, fields({}), false},
      {"Connection: close", "GET", 11, fields({{"Host", "a"}, {"Connection", "close"}}), false},
      {"Connection: upgrade", "GET", 11, fields({{"Host", "a"}, {"Connection", "Upgrade"}}), false},
      {"Origin", "GET", 11, fields({{"Host", "a"}, {"ORIGIN", "http://b"}}), false},
      {"If-Match", "GET", 11, fields({{"Host", "a"}, {"If-Match", "*"}}), false},
      {"If-Unmodified-Since", "GET", 11, fields({{"Host", "a"}, {"If-Unmodified-Since", "x"}}),
       false},
      {"If-Range", "GET", 11, fields({{"Host", "a"}, {"If-Range", "x"}}), false},
      {"Expect", "GET", 11, fields({{"Host", "a"}, {"Expect", "100-continue"}}), false},
      {"Content-Length", "GET", 11, fields({{"Host", "a"}, {"Content-Length", "0"}}), false},
      {"Transfer-Encoding", "GET", 11, fields({{"Host", "a"}, {"Transfer-Encoding", "chunked"}}),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    detail::Request request;
    request.method = c.method;
    request.target = "/x";
    request.version = c.version;
    request.headers = c.headers;
    const auto key = detail::PlainRequestKey(request);
    EXPECT_EQ(key.has_value(), c.plain);
    if (key && c.name == "HEAD") {
      EXPECT_EQ(key->host, "a");
      EXPECT_EQ(key->accept_encoding, "br");
    }
  }
}

}  // namespace
}  // namespace platform::http
