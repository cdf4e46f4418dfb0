/*
 * Checks that an error keeps its identity, code and typed detail while others are layered on top
 * of it. The tests build plain, coded and detailed errors, wrap them, and then ask Is, CodeOf and
 * DetailOf to find the original beneath the added text. The last two cover formatting and quoting
 * on their own. No state is shared between the tests, so their order does not matter.
 */
#include "platform/error/error.h"

#include <gtest/gtest.h>

namespace platform::error {
namespace {

TEST(Error, IdentityNotText) {
  Error a("same");
  Error b("same");
  Error a_copy = a;
  EXPECT_EQ(a, a_copy);
  EXPECT_FALSE(a == b);
}

TEST(Error, WrapKeepsCauseFindable) {
  const Error sentinel("sql: no rows in result set");
  Error inner = Wrap("query: %w", sentinel);
  Error outer = Wrap("failed to render: %w", inner);
  EXPECT_EQ(outer.Text(), "failed to render: query: sql: no rows in result set");
  EXPECT_TRUE(Is(outer, sentinel));
  EXPECT_TRUE(Is(outer, inner));
  // The search goes from a wrapper down to its cause and not back up, so the sentinel does not
  // match the error built around it.
  EXPECT_FALSE(Is(sentinel, outer));
  // Without %w in the format, the cause's text still follows, after a colon and a space.
  EXPECT_EQ(Wrap("no verb", sentinel).Text(), "no verb: sql: no rows in result set");
}

TEST(Error, Codes) {
  Error plain("boom");
  EXPECT_FALSE(plain.Code());
  Error not_found("Cannot GET /x", 404);
  EXPECT_EQ(not_found.Code(), 404);
  EXPECT_EQ(CodeOf(Wrap("outer: %w", not_found)), 404);
  Error coded = WithCode(plain, 403);
  EXPECT_EQ(coded.Code(), 403);
  EXPECT_EQ(coded.Text(), "boom");
  EXPECT_FALSE(coded == plain);
}

TEST(Error, DetailsAreFoundByTypeThroughWrapsAndCodes) {
  struct Server {
    std::string state;
  };
  struct Other {
    int n;
  };
  const Error failed = Error::WithDetail("ERROR: duplicate (SQLSTATE 23505)", Server{"23505"});
  EXPECT_EQ(failed.Text(), "ERROR: duplicate (SQLSTATE 23505)");
  ASSERT_NE(DetailOf<Server>(failed), nullptr);
  EXPECT_EQ(DetailOf<Server>(failed)->state, "23505");
  EXPECT_EQ(DetailOf<Other>(failed), nullptr);

  const Error wrapped = Wrap("saving: %w", failed);
  // Must be an ASSERT: the next line dereferences the pointer, and a null would crash the run.
  ASSERT_NE(DetailOf<Server>(wrapped), nullptr);
  EXPECT_EQ(DetailOf<Server>(wrapped)->state, "23505");
  ASSERT_NE(DetailOf<Server>(WithCode(failed, 409)), nullptr);
  EXPECT_EQ(DetailOf<Server>(Error("plain")), nullptr);
}

TEST(Error, Errorf) {
  EXPECT_EQ(Errorf("While parsing config: %s", "line `x` doesn't match format").Text(),
            "While parsing config: line `x` doesn't match format");
  EXPECT_EQ(Errorf("value %v here", "7").Text(), "value 7 here");
}

TEST(Error, QuoteKeepsOneLine) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"plain", "\"plain\""},
      {"a\nb", "\"a\\nb\""},
      {"tab\there\r", "\"tab\\there\\r\""},
      {"say \"hi\" \\", "\"say \\\"hi\\\" \\\\\""},
      {std::string_view("\x01\x7f", 2), "\"\\x01\\x7f\""},
      {"привет", "\"привет\""},
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace platform::error
