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

// The writes' common course: the body's change, its announcement inside the transaction and
// the flush of this instance's cache after it, of every page or of the pages it names.
Status Run(const interfaces::ServiceProvider& provider, const Context& ctx,
           const std::function<Result<bool>(const Context& in, Touched& touched)>& body) {
  const auto& sync = provider.GetCacheSyncService();
  bool changed = false;
  Touched touched;
  auto st = provider.GetTransactor()->InTransaction(ctx, [&](const Context& in) -> Status {
    touched = Touched{};  // a transaction run again starts over
    auto done = body(in, touched);
    if (!done) return Fail(done.error());
    changed = *done;
    if (!changed || !sync) return {};
    return touched.every_page ? sync->Announce(in) : sync->AnnouncePages(in, touched.keys);
  });
  // A COMMIT whose answer was lost may have stored the change: the other instances then hear
  // of it, but this one ignores its own announcement, so it empties its cache all the same.
  if (changed && (st || interfaces::IsCommitUnconfirmed(st.error()))) {
    if (touched.every_page) {
      provider.GetCacheService()->FlushAll();
    } else {
      provider.GetCacheService()->Flush(touched.keys);
    }
  }
  return st;
}

}  // namespace

Status WriteIfChanged(const interfaces::ServiceProvider& provider, const Context& ctx,
                      const std::function<Result<bool>(const Context& in)>& body) {
  return Run(provider, ctx, [&](const Context& in, Touched&) { return body(in); });
}

Status Write(const interfaces::ServiceProvider& provider, const Context& ctx,
             const std::function<Status(const Context& in)>& body) {
  return WriteTouching(provider, ctx, [&](const Context& in, Touched&) { return body(in); });
}

Status WriteTouching(const interfaces::ServiceProvider& provider, const Context& ctx,
                     const std::function<Status(const Context& in, Touched& touched)>& body) {
  return Run(provider, ctx, [&](const Context& in, Touched& touched) -> Result<bool> {
    if (auto st = body(in, touched); !st) return Fail(st.error());
    return true;
  });
}

}  // namespace blog::services::editor
