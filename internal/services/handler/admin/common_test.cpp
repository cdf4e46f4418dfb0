/*
 * Pins down the shared helpers of the administration handlers, mostly through tables of input and
 * expected result. The parsing and line-break tests call the functions directly. The form value
 * test goes through a running test server, since the function needs a real request with a query
 * and a body. The checker tests use a one-field form, first alone and then from several threads on
 * one shared checker.
 */
#include "internal/services/handler/admin/common.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/test_server.h"

namespace blog::services::handler::admin {
namespace {

TEST(AdminWithLF, LineBreaksBecomeLF) {
  struct Case {
    std::string text, want;
  };
  // The last line-break case, LF then CR, is two breaks and not a reversed pair, so it gives two
  // LFs.
  const Case cases[] = {
      {"", ""},
      {"a\r\nb\r\n", "a\nb\n"},
      {"a\rb\r", "a\nb\n"},
      {"a\r\r\nb", "a\n\nb"},
      {"a\n\rb", "a\n\nb"},
      {"без перевода", "без перевода"},
  };
  for (const Case& c : cases) EXPECT_EQ(WithLF(c.text), c.want) << c.text;
}

TEST(AdminParseID, Table) {
  struct Case {
    std::string text;
    std::optional<std::int64_t> id;  // nothing: the parse fails
  };
  // The two longest accepted numbers are the ends of the 64-bit range, and each has a neighbour
  // one step further out that must fail. The rest of the failing rows cover bare or doubled signs,
  // blanks, trailing letters and other number notations.
  const Case cases[] = {
      {"5", 5},
      {"+5", 5},
      {"005", 5},
      {"-5", -5},
      {"0", 0},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-5", std::nullopt},
      {"--5", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"5a", std::nullopt},
      {"x", std::nullopt},
      {"0x10", std::nullopt},
      {"1e3", std::nullopt},
      {"١", std::nullopt},  // an Arabic-Indic digit is not a decimal digit here
  };
  for (const auto& c : cases) {
    const auto got = ParseID(c.text);
    // ASSERT stops the test here on a mismatch, because the next step dereferences got and would
    // read a value that is not there.
    ASSERT_EQ(got.has_value(), c.id.has_value()) << '"' << c.text << '"';
    if (c.id) {
      EXPECT_EQ(*got, *c.id) << c.text;
    }
  }
  // The message tells the two failures apart: wrong characters, or good digits that do not fit.
  EXPECT_EQ(ParseID("x").error().Text(), R"(parsing "x": invalid syntax)");
  EXPECT_EQ(ParseID("99999999999999999999").error().Text(),
            R"(parsing "99999999999999999999": value out of range)");
}

TEST(AdminParseTagIDs, KeepsOrderAndRepeatsAndStopsAtTheFirstBadValue) {
  const std::vector<std::string> good = {"3", "7", "3", "+1"};
  EXPECT_EQ(ParseTagIDs(good).value(), (std::vector<std::int64_t>{3, 7, 3, 1}));
  EXPECT_EQ(ParseTagIDs(std::vector<std::string>{}).value(), std::vector<std::int64_t>{});
  // Three of the four values are bad; the error must name "x", the first of them, which shows that
  // parsing stopped there.
  const std::vector<std::string> bad = {"3", "x", "", "y"};
  const auto got = ParseTagIDs(bad);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Text(), R"(parsing "x": invalid syntax)");
  // An empty value (a "tag" field posted empty) is no id either.
  EXPECT_FALSE(ParseTagIDs(std::vector<std::string>{""}));
}

TEST(AdminFirstNonEmptyFormValue, QueryThenBody) {
  using platform::http::testing::Request;
  platform::http::testing::TestServer server;
  // The brackets make an empty value visible in the answer as "[]".
  server.app().All("/f", [](platform::http::Ctx& ctx) {
    return ctx.Send("[" + FirstNonEmptyFormValue(ctx, "action") + "]");
  });
  server.Start();
  struct Case {
    std::string target, body, want;
  };
  // The row with two body values reaches the search through later values, since the first one is
  // empty. The row with an empty query value shows that it does not hide the one in the body.
  const Case cases[] = {
      {"/f", "", "[]"},
      {"/f", "action=apply", "[apply]"},
      {"/f", "ACTION=apply", "[apply]"},
      {"/f", "action=", "[]"},
      {"/f", "action=&action=apply", "[apply]"},
      {"/f?action=save", "action=apply", "[save]"},
      {"/f?action=", "action=apply", "[apply]"},
      {"/f?action=apply", "", "[apply]"},
  };
  for (const auto& c : cases) {
    Request r{"POST", c.target, {{"Content-Type", "application/x-www-form-urlencoded"}}, c.body};
    EXPECT_EQ(server.Do(r).body, c.want) << c.target << " " << c.body;
  }
}

// The smallest form the validator can describe: its name "F" and the field Title make the key
// "F.Title" that the tests look up.
struct OneField {
  std::string Title;
  static constexpr std::string_view kName = "F";
  static std::span<const platform::record::Field<OneField>> Fields() {
    // Static, because the returned span only points at the array and would dangle if it were a
    // local.
    static const platform::record::Field<OneField> kFields[] = {
        {"Title", "title", "required", &OneField::Title}};
    return kFields;
  }
};

TEST(AdminFormChecker, GivesRussianMessages) {
  auto shared = NewFormChecker();
  // The first star reaches the result inside the pointer, the second one below the checker inside
  // the result.
  ASSERT_TRUE(*shared) << shared->error().Text();
  const FormChecker& checker = **shared;
  const auto messages = CheckForm(checker, OneField{});
  ASSERT_TRUE(messages);
  EXPECT_EQ(messages->at("F.Title"), "Название обязательное поле");
  EXPECT_TRUE(CheckForm(checker, OneField{"x"})->empty());
}

// One checker serves every request of a handler, on every I/O thread at once.
TEST(AdminFormChecker, OneCheckerServesManyThreads) {
  auto shared = NewFormChecker();
  ASSERT_TRUE(*shared);
  // Threads only count mismatches; the single check comes after they have ended.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // The thread number is captured by value, as the loop goes on changing it; the other locals
    // are shared by reference.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        // Even and odd threads start on opposite forms, so failing and passing checks can overlap.
        // Each thread runs 100 of either kind.
        const bool empty = (i + t) % 2 == 0;
        auto messages = CheckForm(**shared, OneField{empty ? "" : "x"});
        const bool right =
            messages && (empty ? messages->size() == 1 &&
                                     messages->at("F.Title") == "Название обязательное поле"
                               : messages->empty());
        if (!right) ++wrong;
      }
    });
  }
  // Joining comes before the count is read and before the locals that the threads refer to go
  // away.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace blog::services::handler::admin
