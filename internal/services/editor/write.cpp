#include "internal/services/editor/write.h"

#include "internal/interfaces/cache.h"
#include "internal/interfaces/cache_sync.h"
#include "internal/interfaces/outcomes.h"
#include "internal/interfaces/transactor.h"

namespace blog::services::editor {

using platform::async::Context;
using platform::error::Fail;
using platform::error::Result;
using platform::error::Status;

namespace {

// The writes' common course: the body's change, its announcements inside the transaction and
// the flush of this instance's cache after it, of every page or of the pages it names, and
// the last copies of the pages gone forgotten.
Status Run(const interfaces::ServiceProvider& provider, const Context& ctx,
           const std::function<Result<bool>(const Context& in, Touched& touched)>& body,
           const GonePages& gone) {
  const auto& sync = provider.GetCacheSyncService();
  bool changed = false;
  Touched touched;
  auto st = provider.GetTransactor()->InTransaction(ctx, [&](const Context& in) -> Status {
    touched = Touched{};  // a transaction run again starts over
    auto done = body(in, touched);
    if (!done) return Fail(done.error());
    changed = *done;
    if (!changed || !sync) return {};
    for (const std::string& base : gone) {
      if (auto said = sync->AnnouncePageGone(in, base); !said) return said;
    }
    return touched.every_page ? sync->Announce(in) : sync->AnnouncePages(in, touched.keys);
  });
  // A COMMIT whose answer was lost may have stored the change: the other instances then hear
  // of it, but this one ignores its own announcement, so it empties its cache all the same.
  if (changed && (st || interfaces::IsCommitUnconfirmed(st.error()))) {
    const auto& cache = provider.GetCacheService();
    if (touched.every_page) {
      cache->FlushAll();
    } else {
      cache->Flush(touched.keys);
    }
    for (const std::string& base : gone) cache->ForgetEverywhere(base);
  }
  return st;
}

}  // namespace

Status WriteIfChanged(const interfaces::ServiceProvider& provider, const Context& ctx,
                      const std::function<Result<bool>(const Context& in)>& body,
                      const GonePages& gone) {
  return Run(
      provider, ctx, [&](const Context& in, Touched&) { return body(in); }, gone);
}

Status Write(const interfaces::ServiceProvider& provider, const Context& ctx,
             const std::function<Status(const Context& in)>& body, const GonePages& gone) {
  return WriteTouching(
      provider, ctx, [&](const Context& in, Touched&) { return body(in); }, gone);
}

Status WriteTouching(const interfaces::ServiceProvider& provider, const Context& ctx,
                     const std::function<Status(const Context& in, Touched& touched)>& body,
                     const GonePages& gone) {
  return Run(
      provider, ctx,
      [&](const Context& in, Touched& touched) -> Result<bool> {
        if (auto st = body(in, touched); !st) return Fail(st.error());
        return true;
      },
      gone);
}

}  // namespace blog::services::editor
