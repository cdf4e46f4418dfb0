#include "internal/services/search/search.h"

#include <algorithm>
#include <atomic>
#include <string>

#include "internal/services/body/anchors.h"
#include "platform/async/pool.h"
#include "platform/async/yield.h"
#include "platform/html/text.h"
#include "platform/lru/lru.h"
#include "platform/textsearch/lexemes.h"
#include "platform/textsearch/query.h"

namespace blog::services::search {

using interfaces::SearchAnswer;
using Stats = interfaces::Search::Stats;
using platform::async::Context;
using platform::error::Fail;
using platform::error::Result;

namespace {

constexpr std::int64_t kMostPerPage = 50;

// The bytes an answer holds, near enough for the cache's bound.
std::size_t SizeOf(const SearchAnswer& answer) {
  std::size_t bytes = sizeof(SearchAnswer);
  for (const auto& r : answer.Results) {
    bytes += sizeof(r) + r.Article.URL.size() + r.Article.Title.size() +
             r.Article.PreviewText.value_or("").size() + r.Article.Image.value_or("").size() +
             r.Title.text.size() + r.Excerpt.text.size() +
             (r.Title.marks.size() + r.Excerpt.marks.size()) * sizeof(r.Title.marks[0]);
  }
  return bytes;
}

// A place among the searches running at once, given back when it goes.
class Slot {
 public:
  explicit Slot(std::atomic<int>& busy) : busy_(busy) {}
  ~Slot() { busy_.fetch_sub(1, std::memory_order_release); }
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;

 private:
  std::atomic<int>& busy_;
};

class search final : public interfaces::Search {
 public:
  search(std::shared_ptr<const interfaces::ReaderRepository> reader,
         std::shared_ptr<const interfaces::Cache> cache, Options options,
         std::unique_ptr<platform::async::WorkerPool> workers)
      : reader_(std::move(reader)),
        cache_(std::move(cache)),
        options_(options),
        workers_(std::move(workers)),
        answers_(options.answer_bytes) {}

  Result<std::shared_ptr<const SearchAnswer>> Find(const Context& ctx, std::string_view typed,
                                                   std::int64_t page,
                                                   std::int64_t per_page) const override {
    per_page = std::clamp<std::int64_t>(per_page, 1, kMostPerPage);
    page = std::max<std::int64_t>(page, 1);
    const auto query = platform::textsearch::ParseWebQuery(typed, interfaces::kSearchMaxTerms);
    if (query.tsquery.empty()) {
      auto none = std::make_shared<SearchAnswer>();
      none->TermsCut = query.cut;
      return std::shared_ptr<const SearchAnswer>(std::move(none));
    }
    // Noted before the database is read: an answer read before a flush is kept under the
    // generation it belongs to, which nobody asks for after the flush.
    const std::uint64_t generation = cache_->Generation();
    if (cleared_for_.exchange(generation) != generation) answers_.Clear();
    const std::string key = std::to_string(generation) + '\n' + std::to_string(page) + '\n' +
                            std::to_string(per_page) + '\n' + query.tsquery;
    if (options_.answer_bytes > 0) {
      if (auto kept = answers_.Get(key)) {
        kept_answers_.fetch_add(1, std::memory_order_relaxed);
        return kept;
      }
    }
    if (!TakeSlot()) {
      // A refused search waits a moment and tries once more: a client that asks again at once
      // asks a few times a second, not thousands of times, and a place freed meanwhile serves.
      platform::async::Latch().WaitUntil(ctx,
                                         platform::async::Latch::Clock::now() + options_.slot_wait);
      if (platform::async::Cancelled(ctx)) return Fail(interfaces::ErrCancelled());
      if (!TakeSlot()) {
        busy_refused_.fetch_add(1, std::memory_order_relaxed);
        return Fail(interfaces::ErrSearchBusy());
      }
    }
    const Slot slot(busy_);
    auto found =
        reader_->Search(ctx, query.tsquery, (page - 1) * per_page, per_page, options_.timeout);
    if (!found) {
      if (found.error() == interfaces::ErrTimedOut()) {
        too_complex_.fetch_add(1, std::memory_order_relaxed);
        return Fail(interfaces::ErrSearchTooComplex());
      }
      return Fail(found.error());
    }
    // The excerpts cost a pass over every text of the page: made by a worker, the slot still
    // held. The job's own copies outlive a caller that stops waiting.
    auto read = std::make_shared<interfaces::SearchPage>(std::move(*found));
    auto answer = std::make_shared<std::shared_ptr<const SearchAnswer>>();
    auto made = workers_->Run(
        ctx,
        [read, answer, cut = query.cut](const Context&) {
          *answer = Answer(std::move(*read), cut);
        },
        platform::async::Latch::Clock::now() + options_.excerpt_wait);
    if (!made) {
      if (platform::async::Cancelled(ctx)) return Fail(interfaces::ErrCancelled());
      busy_refused_.fetch_add(1, std::memory_order_relaxed);
      return Fail(interfaces::ErrSearchBusy());
    }
    if (options_.answer_bytes > 0) answers_.Put(key, *answer, SizeOf(**answer));
    return *answer;
  }

  Stats GetStats() const override {
    return Stats{.running = busy_.load(std::memory_order_relaxed),
                 .slots = options_.slots,
                 .refused = busy_refused_.load(std::memory_order_relaxed),
                 .too_complex = too_complex_.load(std::memory_order_relaxed),
                 .kept_answers = kept_answers_.load(std::memory_order_relaxed),
                 .kept_bytes = answers_.Bytes()};
  }

 private:
  // A place among the searches at once, if one is free (given back by a Slot).
  bool TakeSlot() const {
    if (busy_.fetch_add(1, std::memory_order_acquire) < options_.slots) return true;
    busy_.fetch_sub(1, std::memory_order_release);
    return false;
  }

  // The results with their marked titles and excerpts.
  static std::shared_ptr<const SearchAnswer> Answer(interfaces::SearchPage found, bool cut) {
    auto answer = std::make_shared<SearchAnswer>();
    answer->Total = found.Total;
    answer->TermsCut = cut;
    const platform::textsearch::Matcher matcher(platform::textsearch::PositiveLexemes(found.Query));
    answer->Results.reserve(found.Hits.size());
    for (auto& hit : found.Hits) {
      interfaces::SearchResult r;
      r.Title = platform::textsearch::MarkWords(hit.Article.Title, matcher);
      // The headings' anchor links are for the page: their "#" is no word of the text.
      r.Excerpt = platform::textsearch::Excerpt(
          platform::html::VisibleText(body::WithoutHeadingAnchors(hit.Text)), matcher);
      r.Article = std::move(hit.Article);
      answer->Results.push_back(std::move(r));
    }
    return answer;
  }

  const std::shared_ptr<const interfaces::ReaderRepository> reader_;
  const std::shared_ptr<const interfaces::Cache> cache_;
  const Options options_;
  const std::unique_ptr<platform::async::WorkerPool> workers_;
  mutable std::atomic<int> busy_{0};
  mutable std::atomic<std::uint64_t> busy_refused_{0}, too_complex_{0}, kept_answers_{0};
  mutable std::atomic<std::uint64_t> cleared_for_{0};
  mutable platform::lru::SizedLRU<SearchAnswer> answers_;
};

}  // namespace

int SlotsFor(std::int64_t max_open) {
  if (max_open <= 0) return 4;
  return static_cast<int>(std::max<std::int64_t>(1, max_open / 4));
}

std::chrono::milliseconds TimeoutFor(std::int64_t search_ms, std::int64_t statement_s) {
  if (statement_s > 0) search_ms = std::min(search_ms, statement_s * 1000);
  return std::chrono::milliseconds(search_ms);
}

platform::error::Result<std::shared_ptr<interfaces::Search>> Init(
    std::shared_ptr<const interfaces::ReaderRepository> reader,
    std::shared_ptr<const interfaces::Cache> cache, Options options) {
  // A job per search that may run at once: the queues never refuse one of them.
  auto workers = platform::async::WorkerPool::Start(
      {.workers = options.workers,
       .queue = static_cast<std::size_t>(std::max(options.slots, 1)),
       .nice = 10});
  if (!workers) return Fail(workers.error());
  return std::shared_ptr<interfaces::Search>(
      std::make_shared<search>(std::move(reader), std::move(cache), options, std::move(*workers)));
}

}  // namespace blog::services::search
