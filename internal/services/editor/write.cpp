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
                      const std::function<Result<bool>(const Context& in)>& body) {
  const auto& sync = provider.GetCacheSyncService();
  bool changed = false;
  auto st = provider.GetTransactor()->InTransaction(ctx, [&](const Context& in) -> Status {
    auto done = body(in);
    if (!done) return Fail(done.error());
    changed = *done;
    return changed && sync ? sync->Announce(in) : Status{};
  });
  // A COMMIT whose answer was lost may have stored the change: the other instances then hear
  // of it, but this one ignores its own announcement, so it empties its cache all the same.
  if (changed && (st || interfaces::IsCommitUnconfirmed(st.error()))) {
    provider.GetCacheService()->FlushAll();
  }
  return st;
}

Status Write(const interfaces::ServiceProvider& provider, const Context& ctx,
             const std::function<Status(const Context& in)>& body) {
  return WriteIfChanged(provider, ctx, [&](const Context& in) -> Result<bool> {
    if (auto st = body(in); !st) return Fail(st.error());
    return true;
  });
}

}  // namespace blog::services::editor
