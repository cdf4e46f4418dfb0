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

Status WriteIfChanged(const interfaces::ServiceProvider& provider, const Context& ctx,
                      const std::function<Result<bool>(const Context& in)>& body,
                      const GonePages& gone) {
  const auto& sync = provider.GetCacheSyncService();
  bool changed = false;
  auto st = provider.GetTransactor()->InTransaction(ctx, [&](const Context& in) -> Status {
    auto done = body(in);
    if (!done) return Fail(done.error());
    changed = *done;
    if (!changed || !sync) return {};
    for (const std::string& base : gone) {
      if (auto said = sync->AnnouncePageGone(in, base); !said) return said;
    }
    return sync->Announce(in);
  });
  // A COMMIT whose answer was lost may have stored the change: the other instances then hear
  // of it, but this one ignores its own announcement, so it empties its cache all the same.
  if (changed && (st || interfaces::IsCommitUnconfirmed(st.error()))) {
    const auto& cache = provider.GetCacheService();
    cache->FlushAll();
    for (const std::string& base : gone) cache->ForgetEverywhere(base);
  }
  return st;
}

Status Write(const interfaces::ServiceProvider& provider, const Context& ctx,
             const std::function<Status(const Context& in)>& body, const GonePages& gone) {
  return WriteIfChanged(
      provider, ctx,
      [&](const Context& in) -> Result<bool> {
        if (auto st = body(in); !st) return Fail(st.error());
        return true;
      },
      gone);
}

}  // namespace blog::services::editor
