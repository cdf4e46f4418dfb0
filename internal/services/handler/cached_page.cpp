#include "internal/services/handler/cached_page.h"

#include <atomic>
#include <memory>

#include "internal/interfaces/cached_page.h"
#include "internal/interfaces/outcomes.h"
#include "platform/async/yield.h"
#include "platform/compress/compress.h"
#include "platform/log/log.h"

namespace blog::services::handler {

using interfaces::CachedPage;
using platform::error::Fail;
using platform::error::Status;
using platform::tmpl::Value;

namespace {

// A kept answer in the coding the request prefers: its best form once made in the background,
// until then its fast form (made once, by the first request that asks) or the body as it is.
// With `lease` (the page as the cache hands it out, Cache::Get), the server may keep the whole
// response and send it again to requests like this one while the page stays cached and the
// answer holds: what it sends depends on the page, the answer and Accept-Encoding alone (the
// key holds the Host), and the middleware around adds nothing that a plain request could
// change (platform/http/kept_response.h).
Status SendKept(platform::http::Ctx& ctx, const CachedPage::Answer& answer,
                const std::shared_ptr<const CachedPage>* lease) {
  const auto encoding = platform::compress::Negotiate(ctx.Header("Accept-Encoding"));
  const CachedPage::Answer::Form form = answer.In(encoding);
  const auto sent = form.coded ? encoding : platform::compress::Encoding::kIdentity;
  // Only a final form is kept: until the best one is made, requests come through here to
  // look for it.
  if (lease && form.final) ctx.KeepResponse(answer.Kept(sent), *lease, answer.ValidUntil());
  if (form.coded) {
    ctx.SetHeader("Content-Encoding", platform::compress::Name(encoding));
    ctx.SetHeader("ETag", form.coded->etag);
    return ctx.SendShared(form.coded->body, answer.ContentType());
  }
  ctx.SetHeader("ETag", answer.ETag());
  return ctx.SendShared(answer.SharedBody(), answer.ContentType());
}

// Whether last copies are being answered because the database cannot be reached: said once in
// the log when it begins and once when a page is built again.
std::atomic<bool> answering_last_copies{false};

// The page that stands in for one whose build failed with `error`: its last copy when the
// database could not be reached, else null. A page found missing loses its last copy, so that
// an outage never brings back a page that was gone.
std::shared_ptr<const CachedPage> StandIn(interfaces::Cache& cache, const std::string& key,
                                          const platform::error::Error& error) {
  if (platform::error::CodeOf(error) == 404) {
    cache.Forget(key);
    return nullptr;
  }
  if (!interfaces::IsUnreachable(error)) return nullptr;
  auto last = cache.Last(key);
  if (last && !answering_last_copies.exchange(true)) {
    platform::log::Printf(
        "page cache: the database cannot be reached ({}); pages are answered from their last "
        "copies until it is back",
        error.Text());
  }
  return last;
}

void NoteBuilt() {
  // Read first, so that a build in the usual case writes nothing shared.
  if (answering_last_copies.load(std::memory_order_relaxed) &&
      answering_last_copies.exchange(false)) {
    platform::log::Print("page cache: the database answers again; pages are built anew");
  }
}

using Build = interfaces::PageBuild;

// The answer of `page` that holds at `now`: the one kept, or one rendered from its map now and
// kept. The year is taken before rendering: bytes rendered across midnight of the new year
// are replaced at once rather than kept for a year.
platform::error::Result<const CachedPage::Answer*> AnswerOf(platform::http::Ctx& ctx,
                                                            const CachedPage& page,
                                                            const PageRenderer& renderer,
                                                            CachedPage::Clock::time_point now) {
  if (const CachedPage::Answer* answer = page.Current(now)) return answer;
  const auto valid_until =
      renderer.shows_year ? interfaces::EndOfLocalYear(now) : CachedPage::Clock::time_point::max();
  if (auto st = renderer.render(ctx, page.Map()); !st) return Fail(st.error());
  // When another request kept its rendering first, its answer is the one. Kept as a copy of
  // its own size: the render's buffer has room beyond the page, and stays with the connection
  // for its next render.
  return &page.Keep(std::string(ctx.ResponseBodyView()),
                    std::string(ctx.ResponseHeader("Content-Type")), valid_until, now);
}

// Sends the answer of a page that this request did not find through the cache's lease, so
// that the server does not keep it (cache.h).
Status SendUnleased(platform::http::Ctx& ctx, const CachedPage& page, const PageRenderer& renderer,
                    CachedPage::Clock::time_point now) {
  auto answer = AnswerOf(ctx, page, renderer, now);
  if (!answer) return Fail(answer.error());
  return SendKept(ctx, **answer, nullptr);
}

// After a build of `key` failed with `error`: its last copy stands in when the database could
// not be reached (StandIn), else the error is the answer.
Status SendFailed(platform::http::Ctx& ctx, interfaces::Cache& cache,
                  const std::optional<std::string>& key, const platform::error::Error& error,
                  const PageRenderer& renderer, CachedPage::Clock::time_point now) {
  const auto page = key ? StandIn(cache, *key, error) : nullptr;
  if (!page) return Fail(error);
  // A last copy is answered for this request alone: the next one tries the database.
  return SendUnleased(ctx, *page, renderer, now);
}

// Ends a build that its leader left without an outcome (an exception went through it):
// the waiters build for themselves.
struct AbandonUnfinished {
  Build* build;
  ~AbandonUnfinished() {
    if (build) build->Abandon();
  }
};

// Builds the page of `key` for this request and, with `build`, for the requests that wait
// for it: reads, stores (unless the cache was flushed since `generation`), renders, then
// hands the page or the error to the waiters.
Status Lead(platform::http::Ctx& ctx, interfaces::Cache& cache,
            const std::optional<std::string>& key, std::uint64_t generation,
            const PageRenderer& renderer, const PageBuilder& builder, Build* build,
            CachedPage::Clock::time_point now) {
  AbandonUnfinished guard{build};
  auto map = builder();
  if (!map) {
    // A leader whose client went away has no outcome to share: the guard abandons the build,
    // and the waiters try again.
    if (build && !platform::async::Cancelled(ctx.Context())) build->Finish(nullptr, map.error());
    return SendFailed(ctx, cache, key, map.error(), renderer, now);
  }
  NoteBuilt();
  auto page = std::make_shared<const CachedPage>(std::move(*map), cache.Upkeep());
  if (key) cache.Set(*key, page, generation);
  // The waiters get the page once its answer is kept, so that they send it as it is.
  auto answer = AnswerOf(ctx, *page, renderer, now);
  if (build) build->Finish(page, std::nullopt);
  if (!answer) return Fail(answer.error());
  return SendKept(ctx, **answer, nullptr);
}

}  // namespace

PageRenderer TemplatePage(std::string_view name) {
  return {.render = [name = std::string(name)](
                        platform::http::Ctx& ctx,
                        const Value& map) { return ctx.Render(name, map, "_layout"); },
          .shows_year = true};
}

Status ServeCachedPage(platform::http::Ctx& ctx, interfaces::Cache& cache,
                       const std::optional<std::string>& key, const PageRenderer& renderer,
                       const PageBuilder& build) {
  const auto now = CachedPage::Clock::now();
  if (!key) return Lead(ctx, cache, key, 0, renderer, build, nullptr, now);
  for (;;) {
    if (const std::shared_ptr<const CachedPage> page = cache.Get(*key)) {
      if (const CachedPage::Answer* answer = page->Current(now)) {
        return SendKept(ctx, *answer, &page);
      }
      return SendUnleased(ctx, *page, renderer, now);
    }
    // Noted before the first read, so a flush during the reads keeps stale data out.
    const auto generation = cache.Generation();
    const auto joined = cache.JoinBuild(*key, generation);
    if (joined.leads) {
      return Lead(ctx, cache, key, generation, renderer, build, joined.flight.get(), now);
    }
    switch (joined.flight->Wait(ctx.Context())) {
      case Build::Outcome::kBuilt:
        return SendUnleased(ctx, *joined.flight->Page(), renderer, now);
      case Build::Outcome::kFailed:
        return SendFailed(ctx, cache, key, *joined.flight->Error(), renderer, now);
      case Build::Outcome::kAbandoned:
        continue;  // one of those that waited leads the next build, the others join it
      case Build::Outcome::kTimedOut:
        // Waited as long as its own reads may take: this request builds for itself.
        return Lead(ctx, cache, key, generation, renderer, build, nullptr, now);
      case Build::Outcome::kCancelled:
        return Fail(interfaces::ErrCancelled());
    }
  }
}

Status RenderCachedPage(platform::http::Ctx& ctx, interfaces::Cache& cache,
                        const std::optional<std::string>& key, std::string_view name,
                        const PageBuilder& build) {
  return ServeCachedPage(ctx, cache, key, TemplatePage(name), build);
}

}  // namespace blog::services::handler
