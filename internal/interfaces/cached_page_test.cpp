/*
 * Checks the cached page's rules: when an answer is given out, which rendering wins, how its
 * compressed forms relate to the body, and where the local year ends. The tests pass the current
 * time into Keep and Current, so expiry is reached by handing over a later time and no test
 * sleeps. Answers are compared by address, which proves that the same object is shared and not an
 * equal copy.
 */
#include "internal/interfaces/cached_page.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <thread>

#include "platform/http/etag.h"

namespace blog::interfaces {
namespace {

using Clock = CachedPage::Clock;
using std::chrono::hours;
namespace compress = platform::compress;

// Reads the fields as UTC, because timegm ignores TZ; the year-end cases stay fixed points while
// the zone is switched. Month is 1-based here: 2026, 6 becomes tm_year 126 and tm_mon 5.
Clock::time_point At(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return Clock::from_time_t(timegm(&tm));
}

// Long and repetitive, so that compressing it pays; a tiny body gets no coded form.
std::string Page() {
  std::string page;
  for (int i = 0; i < 300; ++i) page += "<li>Статья номер " + std::to_string(i) + "</li>";
  return page;
}

TEST(CachedPage, AnAnswerHoldsUntilItsTimeAndStaysValidAfter) {
  const CachedPage page(platform::tmpl::Value::Map({}));
  const auto now = At(2026, 6, 1, 12, 0, 0);
  EXPECT_EQ(page.Current(now), nullptr);
  const auto& first = page.Keep("<p>2026</p>", "text/html", now + hours(1), now);
  EXPECT_EQ(page.Current(now), &first);
  EXPECT_EQ(page.Current(now + hours(1) - Clock::duration(1)), &first) << "a tick before its end";
  EXPECT_EQ(first.ETag(), platform::http::ETagOf("<p>2026</p>"));
  EXPECT_EQ(first.ContentType(), "text/html");
  // A second rendering while the first still holds is dropped for the kept one.
  EXPECT_EQ(&page.Keep("<p>other</p>", "text/html", now + hours(1), now), &first);
  // Past its time the answer is not given out; a new one replaces it, the old one lives on
  // for whoever still holds it.
  const auto later = now + hours(1);
  EXPECT_EQ(page.Current(later), nullptr);
  const auto& second = page.Keep("<p>2027</p>", "text/html", later + hours(1), later);
  EXPECT_EQ(page.Current(later), &second);
  EXPECT_EQ(first.Body(), "<p>2026</p>");
}

TEST(CachedPage, ConcurrentKeepsAgreeOnOneAnswer) {
  const CachedPage page(platform::tmpl::Value::Map({}));
  const auto now = Clock::now();
  // Sized before the threads start: each writes only its own slot, so no lock is needed, and the
  // slots are read after the joins.
  std::vector<const CachedPage::Answer*> got(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < got.size(); ++i) {
    // The index is copied because the loop changes it while the threads run.
    threads.emplace_back([&, i] {
      got[i] = &page.Keep("body " + std::to_string(i), "text/html", now + hours(1), now);
    });
  }
  for (auto& t : threads) t.join();
  for (const auto* answer : got) EXPECT_EQ(answer, got[0]);
}

TEST(CachedPage, CodedFormsAreMadeOnceAndDecodeToTheBody) {
  const CachedPage page(platform::tmpl::Value::Map({}));
  const auto now = Clock::now();
  const auto& answer = page.Keep(Page(), "text/html", now + hours(1), now);
  for (const auto e : {compress::Encoding::kBrotli, compress::Encoding::kGzip}) {
    SCOPED_TRACE(std::string(compress::Name(e)));
    const auto* coded = answer.In(e);
    ASSERT_NE(coded, nullptr);
    EXPECT_EQ(answer.In(e), coded) << "compressed once";
    EXPECT_EQ(coded->etag, platform::http::ETagInCoding(answer.ETag(), compress::Name(e)));
    EXPECT_EQ(*compress::Decompress(coded->body, e, 1 << 20), answer.Body());
  }
  EXPECT_EQ(answer.In(compress::Encoding::kIdentity), nullptr);
  // Binding the temporary to a const reference keeps the page alive to the end of the test.
  const auto& tiny = CachedPage(platform::tmpl::Value::Map({}));
  EXPECT_EQ(tiny.Keep("<p>x</p>", "text/html", now + hours(1), now).In(compress::Encoding::kBrotli),
            nullptr)
      << "too small to gain";
}

// A page shows the year: its bytes hold until the local new year, not a second longer.
TEST(CachedPage, EndOfLocalYear) {
  const char* saved = std::getenv("TZ");
  // Copied because setenv may invalidate the pointer getenv returned.
  const std::string restore = saved ? saved : "";
  setenv("TZ", "Europe/Moscow", 1);  // UTC+3 all year
  tzset();
  struct Case {
    Clock::time_point now, end;
  };
  // Midnight in Moscow is 21:00 UTC the day before, so 2027 begins there at 21:00 UTC on 31
  // December 2026.
  const Case cases[] = {
      {At(2026, 6, 15, 12, 0, 0), At(2026, 12, 31, 21, 0, 0)},
      {At(2026, 12, 31, 20, 59, 59), At(2026, 12, 31, 21, 0, 0)},
      {At(2026, 12, 31, 21, 0, 0), At(2027, 12, 31, 21, 0, 0)},  // already 2027 in Moscow
      {At(2026, 1, 1, 0, 0, 0), At(2026, 12, 31, 21, 0, 0)},
  };
  for (const auto& c : cases) {
    // EXPECT rather than ASSERT: a failed case must not return before TZ is restored, since the
    // zone is shared by the whole process.
    EXPECT_EQ(EndOfLocalYear(c.now), c.end) << Clock::to_time_t(c.now);
  }
  // An unset TZ and an empty one are different states, so the pointer decides, not the copied
  // text.
  if (saved) {
    setenv("TZ", restore.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace
}  // namespace blog::interfaces
