#include "platform/net/lookup.h"

#include <gtest/gtest.h>

#include <future>

#include "platform/async/worker.h"

namespace platform::net {
namespace {

using Found = error::Result<std::vector<boost::asio::ip::tcp::endpoint>>;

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

std::string Text(const boost::asio::ip::tcp::endpoint& a) {
  return a.address().to_string() + " " + std::to_string(a.port());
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
