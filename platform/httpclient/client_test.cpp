// The client against a real HTTP server on loopback (the platform's own), in a worker's
// coroutine as the webhook sender calls it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <mutex>

#include "platform/async/worker.h"
#include "platform/http/ctx.h"
#include "platform/http/test_server.h"
#include "platform/httpclient/httpclient.h"

namespace platform::httpclient {
namespace {

using Answer = error::Result<Response>;

// Runs Post in a worker's coroutine and blocks the test's thread until the promise is set. The
// arguments are captured by reference, which holds because this function waits for the answer.
Answer Call(const std::string& url_text, std::string_view body,
            std::span<const HeaderField> headers = {}, Options options = {}) {
  auto url = ParseURL(url_text);
  EXPECT_TRUE(url) << url.error().Text();
  if (!url) return error::Fail("no url");
  auto worker = async::Worker::Start({.capacity = 1});
  EXPECT_TRUE(worker);
  std::promise<Answer> answer;
  EXPECT_TRUE((*worker)->Post([&](const async::Context& ctx) {
    answer.set_value(Post(ctx, *url, body, "application/json", headers, options));
  }));
  return answer.get_future().get();
}

// Filled on a server thread and read on the test's thread, hence the mutex.
struct Seen {
  std::mutex mutex;
  std::string body, signature, host, type, agent;
};

class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The routes are registered before Start, as TestServer asks.
    server_.app().Post("/hook", [this](http::Ctx& ctx) {
      std::lock_guard lock(seen_.mutex);
      seen_.body = ctx.Body();
      seen_.signature = ctx.Header("X-Signature");
      seen_.host = ctx.Header("Host");
      seen_.type = ctx.Header("Content-Type");
      seen_.agent = ctx.Header("User-Agent");
      return ctx.SetStatus(204).Send("");
    });
    server_.app().Post("/moved", [](http::Ctx& ctx) {
      ctx.SetHeader("Location", "http://192.0.2.1/elsewhere");
      return ctx.SetStatus(301).Send("gone");
    });
    // The body is 1048576 bytes, 64 times the client's 16 KiB buffer.
    server_.app().Post(
        "/big", [](http::Ctx& ctx) { return ctx.SetStatus(500).Send(std::string(1 << 20, 'x')); });
    server_.Start();
  }
  // Valid only after SetUp, since the port is chosen when the server starts.
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(server_.port()); }

  http::testing::TestServer server_;
  Seen seen_;
};

TEST_F(HttpClientTest, PostsTheBodyWithItsHeadersAndReadsTheStatus) {
  const HeaderField headers[] = {{"X-Signature", "sha256=abc"}};
  // The Cyrillic title takes two bytes a letter in UTF-8, so the body is 24 bytes but 18
  // characters. A Content-Length counted in characters would cut it short.
  auto answer = Call(Base() + "/hook", R"({"title":"Статья"})", headers, {.user_agent = "blog"});
  ASSERT_TRUE(answer) << answer.error().Text();
  EXPECT_EQ(answer->status, 204);
  std::lock_guard lock(seen_.mutex);
  EXPECT_EQ(seen_.body, R"({"title":"Статья"})");
  EXPECT_EQ(seen_.signature, "sha256=abc");
  // The port is expected in Host because it is not the default one of http.
  EXPECT_EQ(seen_.host, "127.0.0.1:" + std::to_string(server_.port()));
  EXPECT_EQ(seen_.type, "application/json");
  EXPECT_EQ(seen_.agent, "blog");
}

TEST_F(HttpClientTest, ARedirectIsReturnedNotFollowed) {
  auto answer = Call(Base() + "/moved", "{}");
  ASSERT_TRUE(answer) << answer.error().Text();
  EXPECT_EQ(answer->status, 301);
  EXPECT_EQ(answer->location, "http://192.0.2.1/elsewhere");
}

// The status must arrive although a body far larger than the client's buffer follows the header.
TEST_F(HttpClientTest, AnAnswersBodyIsNeverRead) {
  auto answer = Call(Base() + "/big", "{}");
  ASSERT_TRUE(answer) << answer.error().Text();
  EXPECT_EQ(answer->status, 500);
}

TEST_F(HttpClientTest, ALineBreakInAHeaderIsRefusedBeforeConnecting) {
  // Sent as it is, this value would become two header lines, the second being "X-Injected: 1".
  const HeaderField headers[] = {{"X-Signature", "a\r\nX-Injected: 1"}};
  auto answer = Call(Base() + "/hook", "{}", headers);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().Text(), "http: a header holds a line break");
  std::lock_guard lock(seen_.mutex);
  // An empty body here means that the handler did not run, as every other call to it sends some
  // text.
  EXPECT_TRUE(seen_.body.empty());
}

// A peer that takes the connection and never answers: the call ends at its limit.
TEST(HttpClient, APeerThatNeverAnswersEndsAtTheLimit) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port was left at 0, so the system picks a free one; getsockname below reads it back.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Nothing calls accept, yet the kernel completes connections for the backlog. Connecting and
  // sending therefore succeed, and the wait for the answer is what meets the limit.
  ASSERT_EQ(::listen(fd, 4), 0);
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/h";
  auto answer = Call(url, "{}", {}, {.timeout = std::chrono::milliseconds(300)});
  ::close(fd);
  ASSERT_FALSE(answer);
  // 300 is not a whole number of seconds, so the limit is shown in milliseconds.
  EXPECT_EQ(answer.error().Text(), "http: 127.0.0.1:" + std::to_string(ntohs(address.sin_port)) +
                                       " took longer than 300 ms");
}

TEST(HttpClient, ARefusedConnectionIsAnError) {
  // Bound and closed again: nothing listens there now.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  // The address still holds the port after the close, which only freed it in the system.
  const std::string port = std::to_string(ntohs(address.sin_port));
  auto answer = Call("http://127.0.0.1:" + port + "/h", "{}");
  ASSERT_FALSE(answer);
  // No limit passed and nothing was cancelled, so the text carries the system's own error for the
  // attempt.
  EXPECT_EQ(answer.error().Text(),
            "http: connecting to 127.0.0.1:" + port + ": Connection refused");
}

}  // namespace
}  // namespace platform::httpclient
