/*
 * Makes public the scheduled articles whose time has come and returns those it switched. A first
 * look outside a transaction ends the call when nothing is due; otherwise one WriteIfChanged
 * transaction takes the switch lock, does the switch and passes the first publications to
 * OnFirstPublication. The results leave through `made`, which the body fills and the caller gets
 * only if the write succeeded.
 */
#include <vector>

#include "internal/interfaces/article_repository.h"
#include "internal/services/editor/editor.h"
#include "internal/services/editor/publication.h"
#include "internal/services/editor/write.h"

namespace blog::services::editor {

using platform::async::Context;
using platform::error::Fail;
using platform::error::Result;

Result<std::vector<interfaces::MadePublic>> PublishDue(const Provider& provider,
                                                       const Context& ctx) {
  const auto& articles = provider.GetArticleRepository();
  // The usual answer, asked outside a transaction: nothing is due.
  auto due = articles->AnyScheduledDue(ctx);
  if (!due) return Fail(due.error());
  if (!*due) return {};
  std::vector<interfaces::MadePublic> made;
  auto st = WriteIfChanged(provider, ctx, [&](const Context& in) -> Result<bool> {
    auto locked = articles->TryLockSwitch(in);
    if (!locked) return Fail(locked.error());
    if (!*locked) return false;  // another instance is switching them right now
    auto switched = articles->SwitchScheduled(in);
    if (!switched) return Fail(switched.error());
    std::vector<std::int64_t> first;
    for (const auto& m : *switched) {
      if (m.First) first.push_back(m.ID);
    }
    if (!first.empty()) {
      if (auto hooked = OnFirstPublication(provider, in, first); !hooked) {
        return Fail(hooked.error());
      }
    }
    // Moved only after the loop above has read the ids; an empty switch returns false, so nothing
    // is announced or flushed.
    made = std::move(*switched);
    return !made.empty();
  });
  if (!st) return Fail(st.error());
  return made;
}

}  // namespace blog::services::editor
