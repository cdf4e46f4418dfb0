#include "internal/services/handler/cached_page.h"

#include <atomic>
#include <memory>

#include "internal/interfaces/cached_page.h"
#include "internal/interfaces/outcomes.h"
#include "platform/compress/compress.h"
#include "platform/log/log.h"

namespace blog::services::handler {

using interfaces::CachedPage;
using platform::error::Fail;
using platform::error::Status;
using platform::tmpl::Value;

namespace {

// A kept answer in the coding the request prefers, compressed ahead (no work per request).
// With `lease` (the page as the cache hands it out, Cache::Get), the server may keep the whole
// response and send it again to requests like this one while the page stays cached and the
// answer holds: what it sends depends on the page, the answer and Accept-Encoding alone (the
// key holds the Host), and the middleware around adds nothing that a plain request could
// change (platform/http/kept_response.h).
Status SendKept(platform::http::Ctx& ctx, const CachedPage::Answer& answer,
                const std::shared_ptr<const CachedPage>* lease) {
  const auto encoding = platform::compress::Negotiate(ctx.Header("Accept-Encoding"));
  const CachedPage::Answer::Coded* coded = answer.In(encoding);
  const auto sent = coded ? encoding : platform::compress::Encoding::kIdentity;
  if (lease) ctx.KeepResponse(answer.Kept(sent), *lease, answer.ValidUntil());
  if (coded) {
    ctx.SetHeader("Content-Encoding", platform::compress::Name(encoding));
    ctx.SetHeader("ETag", coded->etag);
    return ctx.Send(coded->body, answer.ContentType());
  }
  ctx.SetHeader("ETag", answer.ETag());
  return ctx.Send(answer.Body(), answer.ContentType());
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
  std::shared_ptr<const CachedPage> page = key ? cache.Get(*key) : nullptr;
  if (page) {
    if (const CachedPage::Answer* answer = page->Current(now)) return SendKept(ctx, *answer, &page);
  } else {
    // Noted before the first read, so a flush during the reads keeps stale data out.
    const auto generation = cache.Generation();
    auto map = build();
    if (!map) {
      page = key ? StandIn(cache, *key, map.error()) : nullptr;
      if (!page) return Fail(map.error());
      // A last copy is answered for this request alone: the next one tries the database.
      if (const CachedPage::Answer* answer = page->Current(now)) {
        return SendKept(ctx, *answer, nullptr);
      }
    } else {
      NoteBuilt();
      page = std::make_shared<const CachedPage>(std::move(*map));
      if (key) cache.Set(*key, page, generation);
    }
  }
  // The year is taken before rendering: bytes rendered across midnight of the new year are
  // replaced at once rather than kept for a year.
  const auto valid_until =
      renderer.shows_year ? interfaces::EndOfLocalYear(now) : CachedPage::Clock::time_point::max();
  if (auto st = renderer.render(ctx, page->Map()); !st) return st;
  const CachedPage::Answer& answer = page->Keep(
      ctx.ResponseBody(), std::string(ctx.ResponseHeader("Content-Type")), valid_until, now);
  ctx.SetHeader("ETag", answer.ETag());
  if (answer.Body() != ctx.ResponseBody()) {
    // Another request kept its rendering first: answer with the kept bytes, as every later
    // request will.
    return ctx.Send(answer.Body(), answer.ContentType());
  }
  return {};
}

Status RenderCachedPage(platform::http::Ctx& ctx, interfaces::Cache& cache,
                        const std::optional<std::string>& key, std::string_view name,
                        const PageBuilder& build) {
  return ServeCachedPage(ctx, cache, key, TemplatePage(name), build);
}

}  // namespace blog::services::handler
