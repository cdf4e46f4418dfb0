// The budget of bytes waiting for slow clients: a large answer past it is refused with 503
// and Retry-After while small answers still go out, bytes that several connections share are
// charged once, and the budget is free again once the clients have read.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/http/app.h"
#include "platform/http/test_server.h"

namespace platform::http {
namespace {

using platform::error::Error;
using platform::error::Status;
using testing::TestServer;

constexpr std::size_t kBig = 16 * 1024 * 1024;

// A client that asks and then reads only as much as it is told to, through a receive window
// far smaller than the answers, so that the server's answer waits for it. (Still larger than
// a loopback segment: a smaller one makes the sender probe for the window at timer pace.)
class SlowReader {
 public:
  SlowReader(int port, std::string_view target) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    const int small = 128 * 1024;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    const std::string request = "GET " + std::string(target) + " HTTP/1.1\r\nHost: x\r\n\r\n";
    connected_ = connected_ && ::send(fd_, request.data(), request.size(), 0) ==
                                   static_cast<ssize_t>(request.size());
  }
  ~SlowReader() { ::close(fd_); }
  SlowReader(const SlowReader&) = delete;
  SlowReader& operator=(const SlowReader&) = delete;

  bool connected() const { return connected_; }
  // Reads `n` bytes (fewer at the end of the stream) and returns them.
  std::string Read(std::size_t n) {
    std::string got(n, '\0');
    std::size_t at = 0;
    while (at < n) {
      const ssize_t r = ::recv(fd_, got.data() + at, n - at, 0);
      if (r <= 0) break;
      at += static_cast<std::size_t>(r);
    }
    got.resize(at);
    return got;
  }
  // Reads the rest of the answer whose first `read` bytes were read; returns its body.
  std::string RestOfBody(std::string read = {}) {
    std::size_t end;
    while ((end = read.find("\r\n\r\n")) == std::string::npos) {
      const std::string more = Read(1);
      if (more.empty()) return {};
      read += more;
    }
    const std::size_t field = read.find("Content-Length: ");
    if (field == std::string::npos || field > end) return {};
    const std::size_t length = std::stoul(read.substr(field + 16));
    std::string body = read.substr(end + 4);
    return body + Read(length - body.size());
  }

 private:
  int fd_;
  bool connected_ = false;
};

// Waits until `holds` is true, or ten seconds have passed; returns whether it held.
bool WaitFor(const std::function<bool()>& holds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!holds()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

Config Budgeted() {
  Config config;
  config.threads = 1;  // one I/O thread: its kept answers serve every connection
  config.limits.sending_total_bytes = 8 * 1024 * 1024;
  config.limits.large_answer_bytes = 64 * 1024;
  config.error_handler = [](Ctx& c, const Error& e) -> Status {
    return c.Send("error page: " + std::to_string(e.Code().value_or(0)));
  };
  return config;
}

// A page whose answer is shared and kept, as a cached page's is.
struct SharedPage {
  KeptResponse kept;
  std::shared_ptr<const std::string> body = std::make_shared<const std::string>(kBig, 's');
};

void Routes(App& app, const std::shared_ptr<SharedPage>& page) {
  app.Get("/big", [](Ctx& c) { return c.Send(std::string(kBig, 'b'), "text/plain"); });
  app.Get("/small", [](Ctx& c) { return c.Send(std::string(1024, 'm'), "text/plain"); });
  app.Get("/shared", [page](Ctx& c) {
    c.KeepResponse(page->kept, page, std::chrono::system_clock::time_point::max());
    return c.SendShared(page->body, "text/plain");
  });
}

TEST(SendBudget, LargeAnswersPastTheBudgetAre503UntilTheSlowClientHasRead) {
  TestServer server(Budgeted());
  Routes(server.app(), std::make_shared<SharedPage>());
  server.Start();

  SlowReader slow(server.port(), "/big");
  ASSERT_TRUE(slow.connected());
  ASSERT_TRUE(WaitFor([&] { return server.app().BytesWaitingToBeSent() > 0; }));

  const auto refused = server.Get("/big");
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(refused.Header("Retry-After"), "5");
  EXPECT_EQ(refused.body, "error page: 503");
  const auto small = server.Get("/small");
  EXPECT_EQ(small.status, 200);
  EXPECT_EQ(small.body.size(), 1024u);

  // Once the slow client has its answer, the budget is free and large answers go out again.
  const std::string status = slow.Read(15);
  EXPECT_EQ(status, "HTTP/1.1 200 OK");
  EXPECT_EQ(slow.RestOfBody(status), std::string(kBig, 'b'));
  ASSERT_TRUE(WaitFor([&] { return server.app().BytesWaitingToBeSent() == 0; }));
  const auto again = server.Get("/big");
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(again.body, std::string(kBig, 'b'));
}

TEST(SendBudget, SharedBytesAreChargedOnceHoweverManyWaitOnThem) {
  TestServer server(Budgeted());
  Routes(server.app(), std::make_shared<SharedPage>());
  server.Start();

  // The first answer is written by the handler and kept; the second comes from the kept
  // bytes. Both wait on the same bytes, which count once.
  SlowReader first(server.port(), "/shared");
  ASSERT_TRUE(first.connected());
  ASSERT_TRUE(WaitFor([&] { return server.app().BytesWaitingToBeSent() == kBig; }));
  SlowReader second(server.port(), "/shared");
  ASSERT_TRUE(second.connected());
  EXPECT_EQ(second.Read(15), "HTTP/1.1 200 OK");
  EXPECT_EQ(server.app().BytesWaitingToBeSent(), kBig);

  // They hold the budget: an answer of a connection's own bytes is refused meanwhile.
  EXPECT_EQ(server.Get("/big").status, 503);

  // One client done, the other still holds the shared bytes; both done, nothing waits.
  EXPECT_EQ(first.RestOfBody(), std::string(kBig, 's'));
  EXPECT_EQ(server.app().BytesWaitingToBeSent(), kBig);
  EXPECT_EQ(second.RestOfBody("HTTP/1.1 200 OK"), std::string(kBig, 's'));
  ASSERT_TRUE(WaitFor([&] { return server.app().BytesWaitingToBeSent() == 0; }));
  EXPECT_EQ(server.Get("/big").status, 200);
}

}  // namespace
}  // namespace platform::http
