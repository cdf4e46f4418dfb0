#include "internal/interfaces/cached_page.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <thread>
#include <vector>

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
    // Without an upkeep the best form is made where it is asked for, and is final at once.
    const auto form = answer.In(e);
    ASSERT_NE(form.coded, nullptr);
    EXPECT_TRUE(form.final);
    EXPECT_EQ(answer.In(e).coded, form.coded) << "compressed once";
    EXPECT_EQ(form.coded->etag, platform::http::ETagInCoding(answer.ETag(), compress::Name(e)));
    EXPECT_EQ(*compress::Decompress(*form.coded->body, e, 1 << 20), answer.Body());
  }
  EXPECT_EQ(answer.In(compress::Encoding::kIdentity).coded, nullptr);
  const CachedPage tiny(platform::tmpl::Value::Map({}));
  const auto small =
      tiny.Keep("<p>x</p>", "text/html", now + hours(1), now).In(compress::Encoding::kBrotli);
  EXPECT_EQ(small.coded, nullptr) << "too small to gain";
  EXPECT_TRUE(small.final);
}

// An upkeep that counts what the pages tell it and keeps the background jobs until the test
// runs them (or refuses them).
struct HeldUpkeep final : PageUpkeep {
  void Count(std::int64_t n) override { bytes += n; }
  bool Background(std::function<void()> job) override {
    if (refuse) return false;
    jobs.push_back(std::move(job));
    return true;
  }
  void RunJobs() {
    auto now = std::move(jobs);
    jobs.clear();
    for (auto& job : now) job();
  }
  std::atomic<std::int64_t> bytes{0};
  std::vector<std::function<void()>> jobs;
  bool refuse = false;
};

// Until the background has made the best form, a request gets the fast form (made once, by the
// first request that asks for it) and it is not final; then the best one is final, and the fast
// one is let go. The page counts every byte it holds at each step, and nothing once it is gone.
TEST(CachedPage, TheBestFormIsMadeInTheBackgroundAndTheFastOneServesMeanwhile) {
  auto upkeep = std::make_shared<HeldUpkeep>();
  auto page = std::make_shared<const CachedPage>(platform::tmpl::Value::Map({{"n", 1}}), upkeep);
  EXPECT_EQ(upkeep->bytes.load(), static_cast<std::int64_t>(page->Bytes()));
  const auto now = Clock::now();
  const std::string body = Page();
  const auto& answer = page->Keep(body, "text/html", now + hours(1), now);
  const std::size_t with_body = page->Bytes();
  EXPECT_GE(with_body, body.size());
  EXPECT_EQ(upkeep->bytes.load(), static_cast<std::int64_t>(with_body));

  const auto e = compress::Encoding::kBrotli;
  const auto fast = answer.In(e);
  ASSERT_NE(fast.coded, nullptr);
  EXPECT_FALSE(fast.final);
  EXPECT_EQ(*compress::Decompress(*fast.coded->body, e, 1 << 20), body);
  EXPECT_EQ(upkeep->jobs.size(), 1u) << "the best form is asked of the background";
  EXPECT_EQ(answer.In(e).coded, fast.coded) << "the fast form is made once and shared";
  EXPECT_EQ(upkeep->jobs.size(), 1u) << "and asked once";
  EXPECT_EQ(page->Bytes(), with_body + fast.coded->body->capacity());

  upkeep->RunJobs();
  const auto best = answer.In(e);
  ASSERT_NE(best.coded, nullptr);
  EXPECT_TRUE(best.final);
  EXPECT_NE(best.coded, fast.coded);
  EXPECT_LE(best.coded->body->size(), fast.coded->body->size());
  EXPECT_EQ(*compress::Decompress(*best.coded->body, e, 1 << 20), body);
  EXPECT_EQ(best.coded->etag, fast.coded->etag) << "one weak tag for the coding";
  EXPECT_EQ(page->Bytes(), with_body + best.coded->body->capacity()) << "the fast form let go";
  EXPECT_EQ(upkeep->bytes.load(), static_cast<std::int64_t>(page->Bytes()));

  page.reset();
  EXPECT_EQ(upkeep->bytes.load(), 0);
}

// A background that refuses the job leaves the form to be asked again; a job that runs after
// its page is gone does nothing.
TEST(CachedPage, ARefusedOrOrphanedJobLeavesNoTrace) {
  auto upkeep = std::make_shared<HeldUpkeep>();
  auto page = std::make_shared<const CachedPage>(platform::tmpl::Value::Map({}), upkeep);
  const auto now = Clock::now();
  const auto& answer = page->Keep(Page(), "text/html", now + hours(1), now);
  upkeep->refuse = true;
  EXPECT_FALSE(answer.In(compress::Encoding::kGzip).final);
  EXPECT_TRUE(upkeep->jobs.empty());
  upkeep->refuse = false;
  EXPECT_FALSE(answer.In(compress::Encoding::kGzip).final);
  EXPECT_EQ(upkeep->jobs.size(), 1u) << "asked again once the background takes jobs";
  page.reset();
  upkeep->RunJobs();  // its page is gone: nothing to do, nothing touched
  EXPECT_EQ(upkeep->bytes.load(), 0);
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
