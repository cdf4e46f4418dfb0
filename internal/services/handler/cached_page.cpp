#include "internal/services/handler/cached_page.h"

#include <memory>

#include "internal/interfaces/cached_page.h"
#include "platform/compress/compress.h"

namespace blog::services::handler {

using interfaces::CachedPage;
using platform::error::Fail;
using platform::error::Status;
using platform::tmpl::Value;

namespace {

// A kept answer in the coding the request prefers, compressed ahead (no work per request).
// The server may keep the whole response and send it again to requests like this one while
// the page lives and the answer holds: what it sends depends on the page, the answer and
// Accept-Encoding alone (the key holds the Host), and the middleware around adds nothing that
// a plain request could change (platform/http/kept_response.h).
Status SendKept(platform::http::Ctx& ctx, const std::shared_ptr<const CachedPage>& page,
                const CachedPage::Answer& answer) {
  const auto encoding = platform::compress::Negotiate(ctx.Header("Accept-Encoding"));
  if (const CachedPage::Answer::Coded* coded = answer.In(encoding)) {
    ctx.SetHeader("Content-Encoding", platform::compress::Name(encoding));
    ctx.SetHeader("ETag", coded->etag);
    ctx.KeepResponse(answer.Kept(encoding), page, answer.ValidUntil());
    return ctx.Send(coded->body, answer.ContentType());
  }
  ctx.SetHeader("ETag", answer.ETag());
  ctx.KeepResponse(answer.Kept(platform::compress::Encoding::kIdentity), page, answer.ValidUntil());
  return ctx.Send(answer.Body(), answer.ContentType());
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
    if (const CachedPage::Answer* answer = page->Current(now)) return SendKept(ctx, page, *answer);
  } else {
    // Noted before the first read, so a flush during the reads keeps stale data out.
    const auto generation = cache.Generation();
    auto map = build();
    if (!map) return Fail(map.error());
    page = std::make_shared<const CachedPage>(std::move(*map));
    if (key) cache.Set(*key, page, generation);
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
