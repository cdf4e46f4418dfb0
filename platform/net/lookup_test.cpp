#include "platform/net/lookup.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <future>

#include "platform/async/worker.h"

namespace platform::net {
namespace {

using Found = error::Result<std::vector<SocketAddress>>;

// Lookup in a coroutine of a worker's own, as the clients call it.
Found LookUp(
    const std::string& host, std::function<bool()> give_up = [] { return false; }) {
  auto worker = async::Worker::Start({.capacity = 1});
  EXPECT_TRUE(worker);
  std::promise<Found> found;
  EXPECT_TRUE((*worker)->Post(
      [&](const async::Context& ctx) { found.set_value(Lookup(ctx, host, "25", give_up)); }));
  return found.get_future().get();
}

std::string Text(const SocketAddress& a) {
  char text[INET6_ADDRSTRLEN] = {};
  if (a.storage.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&a.storage);
    inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    return std::string(text) + " " + std::to_string(ntohs(v4->sin_port));
  }
  const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&a.storage);
  inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
  return std::string(text) + " " + std::to_string(ntohs(v6->sin6_port));
}

TEST(Lookup, LiteralsAreTakenAsTheyAreWithThePort) {
  for (const auto& [host, want] : std::vector<std::pair<std::string, std::string>>{
           {"127.0.0.1", "127.0.0.1 25"}, {"::1", "::1 25"}, {"192.0.2.7", "192.0.2.7 25"}}) {
    SCOPED_TRACE(host);
    // A literal is never waited for, so even a caller that gives up at once gets it.
    auto found = LookUp(host, [] { return true; });
    ASSERT_TRUE(found) << found.error().Text();
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ(Text(found->front()), want);
  }
}

TEST(Lookup, NamesGoThroughTheResolver) {
  auto found = LookUp("localhost");
  ASSERT_TRUE(found) << found.error().Text();
  ASSERT_FALSE(found->empty());
  for (const auto& a : *found) {
    const std::string text = Text(a);
    EXPECT_TRUE(text == "127.0.0.1 25" || text == "::1 25") << text;
  }
}

TEST(Lookup, AMalformedNameIsTheResolversError) {
  auto found = LookUp("bad name with blanks");
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().Text().rfind("looking up bad name with blanks: ", 0), 0u)
      << found.error().Text();
}

}  // namespace
}  // namespace platform::net
