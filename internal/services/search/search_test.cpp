/*
 * Tests the search against a fake repository and the real page cache, so that what Find asks of
 * the database can be compared as text and counted. The fake can answer with a page, fail, or hold
 * a search in the middle, which makes the slot limit testable without guessing at timing. Kept
 * answers show as requests that never reach the fake.
 */
#include "internal/services/search/search.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "internal/interfaces/outcomes.h"
#include "internal/services/cache/cache.h"

namespace {

using blog::interfaces::ErrSearchBusy;
using blog::interfaces::ErrSearchTooComplex;
using blog::interfaces::SearchHit;
using blog::interfaces::SearchPage;
using platform::async::Context;
using platform::error::Result;

// A reader repository whose search answers what the test says, noting what it was asked.
class FakeReader final : public blog::interfaces::ReaderRepository {
 public:
  // Find calls Search alone, so the overrides before it return empty lists just to satisfy the
  // interface.
  Result<std::vector<blog::models::Article>> GetNewest(const Context&,
                                                       std::int64_t) const override {
    return std::vector<blog::models::Article>{};
  }
  Result<std::vector<blog::interfaces::ArticleTag>> GetNewestTags(const Context&,
                                                                  std::int64_t) const override {
    return std::vector<blog::interfaces::ArticleTag>{};
  }
  Result<std::vector<blog::models::Article>> GetNewestOfTag(const Context&, std::int64_t,
                                                            std::int64_t) const override {
    return std::vector<blog::models::Article>{};
  }
  Result<std::vector<blog::interfaces::ArticleTag>> GetNewestTagsOfTag(
      const Context&, std::int64_t, std::int64_t) const override {
    return std::vector<blog::interfaces::ArticleTag>{};
  }
  Result<std::vector<blog::interfaces::StoredPicture>> GetPictures(
      const Context&, const std::vector<std::string>&) const override {
    return std::vector<blog::interfaces::StoredPicture>{};
  }
  Result<std::vector<blog::interfaces::ArticleDate>> GetArticleDates(
      const Context&) const override {
    return std::vector<blog::interfaces::ArticleDate>{};
  }
  Result<SearchPage> Search(const Context&, const std::string& tsquery, std::int64_t offset,
                            std::int64_t limit, std::chrono::milliseconds) const override {
    {
      // The lock ends before the latch below. Held across the wait, it would block Asked() in the
      // test that is to release the latch, and neither side could go on.
      std::lock_guard lock(mutex);
      asked.push_back(tsquery + " @" + std::to_string(offset) + "+" + std::to_string(limit));
    }
    if (hold) hold->arrive_and_wait();
    // Checked after the request is noted, so failed searches count in Asked() too.
    if (fail) return platform::error::Fail(*fail);
    return page;
  }
  std::vector<std::string> Asked() const {
    std::lock_guard lock(mutex);
    return asked;
  }

  // These three fields have no lock: a test may change them only while no search is running.
  SearchPage page;
  std::optional<platform::error::Error> fail;
  std::latch* hold = nullptr;  // every search waits for the test on it

 private:
  mutable std::mutex mutex;
  mutable std::vector<std::string> asked;
};

SearchPage OneHit() {
  SearchPage page;
  page.Total = 1;
  // The matcher for the marks is built from this field, not from the words passed to Find.
  page.Query = "'кот':*";
  SearchHit hit;
  hit.Article.ID = 7;
  hit.Article.Title = "Кот учёный";
  hit.Text = "<h2>Сказка</h2><p>Там кот учёный. Идёт направо.</p>";
  page.Hits.push_back(hit);
  return page;
}

std::shared_ptr<blog::interfaces::Search> Start(std::shared_ptr<FakeReader> reader,
                                                std::shared_ptr<blog::interfaces::Cache> cache,
                                                blog::services::search::Options options = {}) {
  auto search = blog::services::search::Init(std::move(reader), std::move(cache), options);
  // A fatal assertion cannot be used in a function that returns a value, so a failed start is
  // recorded here and gives null below.
  EXPECT_TRUE(search) << search.error().Text();
  return search ? *search : nullptr;
}

struct Fixture {
  std::shared_ptr<FakeReader> reader = std::make_shared<FakeReader>();
  std::shared_ptr<blog::interfaces::Cache> cache = blog::services::cache::Init();
};

TEST(Search, AnswersWithMarkedTitlesAndExcerpts) {
  Fixture f;
  f.reader->page = OneHit();
  auto search = Start(f.reader, f.cache);
  auto answer = search->Find(Context::Background(), "кот", 2, 10);
  ASSERT_TRUE(answer) << answer.error().Text();
  // Page 2 of 10 results starts at offset (2 - 1) * 10 = 10.
  EXPECT_EQ(f.reader->Asked(), std::vector<std::string>{"'кот':* @10+10"});
  ASSERT_EQ((*answer)->Results.size(), 1u);
  const auto& r = (*answer)->Results[0];
  EXPECT_EQ(r.Article.ID, 7);
  EXPECT_EQ(r.Title.text, "Кот учёный");
  // Marks are byte ranges with the end excluded: three Cyrillic letters of two bytes each in UTF-8
  // give 0 to 6.
  EXPECT_EQ(r.Title.marks, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 6}}));
  EXPECT_EQ(r.Excerpt.text, "Там кот учёный. Идёт направо.");
  // "Там" and a space take 3 * 2 + 1 = 7 bytes, and the marked word 6 more, up to 13.
  EXPECT_EQ(r.Excerpt.marks, (std::vector<std::pair<std::size_t, std::size_t>>{{7, 13}}));
  EXPECT_EQ((*answer)->Total, 1);
  EXPECT_FALSE((*answer)->TermsCut);
}

TEST(Search, BoundsTheWordsAndAsksNothingWithoutOne) {
  Fixture f;
  auto search = Start(f.reader, f.cache);
  // Punctuation alone leaves an empty tsquery, for which Find returns an empty answer before it
  // touches the cache, a slot or the repository.
  auto none = search->Find(Context::Background(), "«» -- !", 1, 10);
  ASSERT_TRUE(none);
  EXPECT_TRUE((*none)->Results.empty());
  EXPECT_TRUE(f.reader->Asked().empty());
  // The ninth word is dropped and TermsCut tells of it; the eight kept ones still make a search.
  auto nine = search->Find(Context::Background(), "w1 w2 w3 w4 w5 w6 w7 w8 w9", 1, 10);
  ASSERT_TRUE(nine);
  EXPECT_TRUE((*nine)->TermsCut);
  EXPECT_EQ(f.reader->Asked(), std::vector<std::string>{
                                   "'w1' & 'w2' & 'w3' & 'w4' & 'w5' & 'w6' & 'w7' & 'w8' @0+10"});
  // Pages and their sizes stay within bounds.
  ASSERT_TRUE(search->Find(Context::Background(), "кот", 0, 500));
  // Page 0 becomes 1, hence offset 0, and 500 per page is cut to 50.
  EXPECT_EQ(f.reader->Asked().back(), "'кот':* @0+50");
}

TEST(Search, KeepsAnswersUntilTheNextFlush) {
  Fixture f;
  f.reader->page = OneHit();
  auto search = Start(f.reader, f.cache);
  const auto find = [&](std::string_view q, std::int64_t page) {
    auto a = search->Find(Context::Background(), q, page, 10);
    EXPECT_TRUE(a);
    return a ? *a : nullptr;
  };
  const auto first = find("кот", 1);
  // Compares shared pointers, so it passes only if the kept object itself comes back, not an equal
  // copy.
  EXPECT_EQ(find("кот", 1), first) << "the very same answer";
  EXPECT_EQ(find("  кот", 1), first) << "the same tsquery";
  EXPECT_EQ(f.reader->Asked().size(), 1u);
  EXPECT_EQ(search->GetStats().kept_answers, 2u);
  EXPECT_GT(search->GetStats().kept_bytes, 0u);
  find("кот", 2);  // another page is another answer
  EXPECT_EQ(f.reader->Asked().size(), 2u);
  f.cache->FlushAll();
  // `first` still owns the old answer, so its address cannot be reused and a different pointer
  // proves a new one was made.
  EXPECT_NE(find("кот", 1), first);
  EXPECT_EQ(f.reader->Asked().size(), 3u);
  // Failures are not kept.
  f.reader->fail = blog::interfaces::ErrUnavailable();
  EXPECT_FALSE(search->Find(Context::Background(), "пёс", 1, 10));
  f.reader->fail.reset();
  find("пёс", 1);
  // Three requests so far, then the failed one and its repetition: had the failure been kept, the
  // count would stop at 4.
  EXPECT_EQ(f.reader->Asked().size(), 5u);

  // With nothing kept (the page cache off), every search asks.
  Fixture off;
  auto uncached = Start(off.reader, off.cache, {.answer_bytes = 0});
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(uncached->Find(Context::Background(), "кот", 1, 10));
  EXPECT_EQ(off.reader->Asked().size(), 3u);
}

TEST(Search, AtMostSlotsSearchesAtOnceAndTimeOutsAreTooComplex) {
  Fixture f;
  // The refused search never reaches the repository, so exactly two arrivals bring the latch to
  // zero.
  std::latch release(2);  // the held search and the test
  f.reader->hold = &release;
  auto search = Start(f.reader, f.cache,
                      {.slots = 1, .slot_wait = std::chrono::milliseconds(1), .answer_bytes = 0});
  auto held = std::async(std::launch::async,
                         [&] { return search->Find(Context::Background(), "кот", 1, 10); });
  while (f.reader->Asked().empty()) std::this_thread::yield();
  // The loop above ends once the request is noted, which happens after the slot is taken, so the
  // count is already 1.
  EXPECT_EQ(search->GetStats().running, 1);
  auto refused = search->Find(Context::Background(), "пёс", 1, 10);
  ASSERT_FALSE(refused);
  // Find tries for a slot twice, 1 ms apart, but counts one refusal, as checked below.
  EXPECT_EQ(refused.error(), ErrSearchBusy());
  release.arrive_and_wait();
  // Waiting for the result first makes the next check sure: the slot is given back before Find
  // returns.
  EXPECT_TRUE(held.get());
  EXPECT_EQ(search->GetStats().running, 0);
  EXPECT_EQ(search->GetStats().refused, 1u);
  EXPECT_EQ(search->GetStats().slots, 1);
  // A latch serves once; another arrival after it reached zero would be undefined behaviour.
  f.reader->hold = nullptr;
  // The slot is free again, also after a failed search.
  f.reader->fail = blog::interfaces::ErrTimedOut();
  auto slow = search->Find(Context::Background(), "пёс", 1, 10);
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error(), ErrSearchTooComplex());
  EXPECT_EQ(search->GetStats().too_complex, 1u);
  // The slot is released by a destructor, so the error return frees it as well.
  EXPECT_EQ(search->GetStats().running, 0);
  f.reader->fail.reset();
  EXPECT_TRUE(search->Find(Context::Background(), "пёс", 1, 10));
}

TEST(Search, SlotsAreAQuarterOfThePoolAndTheTimeLimitNoLongerThanAStatements) {
  using blog::services::search::SlotsFor;
  using blog::services::search::TimeoutFor;
  using std::chrono::milliseconds;
  EXPECT_EQ(TimeoutFor(1000, 10), milliseconds(1000));
  // The statement limit of 10 s is 10000 ms, less than the 60000 asked for; with 0 in the next
  // line no limit applies.
  EXPECT_EQ(TimeoutFor(60000, 10), milliseconds(10000));
  EXPECT_EQ(TimeoutFor(60000, 0), milliseconds(60000));
  EXPECT_EQ(SlotsFor(64), 16);
  EXPECT_EQ(SlotsFor(20), 5);
  EXPECT_EQ(SlotsFor(4), 1);
  // 1 / 4 is 0 in integers and is raised to 1, since with no slot every search would be refused.
  EXPECT_EQ(SlotsFor(1), 1);
  EXPECT_EQ(SlotsFor(0), 4);
}

}  // namespace
