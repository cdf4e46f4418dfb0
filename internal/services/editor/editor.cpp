#include "internal/services/editor/editor.h"

#include <vector>

#include "internal/interfaces/article_repository.h"
#include "internal/interfaces/article_tag_repository.h"
#include "internal/interfaces/cache.h"
#include "internal/interfaces/cache_sync.h"
#include "internal/interfaces/media_library.h"
#include "internal/interfaces/tag_repository.h"
#include "internal/interfaces/transactor.h"
#include "internal/services/editor/links.h"

namespace blog::services::editor {

using platform::async::Context;
using platform::error::Fail;
using platform::error::Result;
using platform::error::Status;

namespace {

// Runs `body` in a transaction, announces the flush to the other instances as the
// transaction's last statement (so they hear of it only if it commits), and empties this
// instance's cache once it has committed.
Status Write(const Provider& provider, const Context& ctx,
             const interfaces::Transactor::Body& body) {
  const auto& sync = provider.GetCacheSyncService();
  auto st = provider.GetTransactor()->InTransaction(ctx, [&](const Context& in) -> Status {
    if (auto done = body(in); !done) return done;
    return sync ? sync->Announce(in) : Status{};
  });
  if (!st) return st;
  provider.GetCacheService()->FlushAll();
  return {};
}

}  // namespace

Result<std::int64_t> AddArticle(const Provider& provider, const Context& ctx,
                                const models::Article& article,
                                std::span<const std::int64_t> tag_ids) {
  const std::vector<std::int64_t> links = Distinct(tag_ids);
  std::int64_t id = 0;
  auto st = Write(provider, ctx, [&](const Context& in) -> Status {
    auto added = provider.GetArticleRepository()->Add(in, article);
    if (!added) return Fail(added.error());
    id = *added;
    return provider.GetArticleTagRepository()->Add(in, id, links);
  });
  if (!st) return Fail(st.error());
  return id;
}

Status SaveArticle(const Provider& provider, const Context& ctx, const models::Article& article,
                   std::span<const std::int64_t> tag_ids) {
  return Write(provider, ctx, [&](const Context& in) -> Status {
    const auto& articles = provider.GetArticleRepository();
    if (auto st = articles->Lock(in, article.ID); !st) return st;
    // Read under the lock: a save that waited for it sees what the one before it stored.
    auto current = provider.GetTagRepository()->GetByArticleID(in, article.ID);
    if (!current) return Fail(current.error());
    if (auto st = articles->Update(in, article); !st) return st;
    const LinkChanges changes = WorkOutLinkChanges(*current, tag_ids);
    const auto& links = provider.GetArticleTagRepository();
    // Additions first, then removals; each sends nothing when it has nothing to do.
    if (auto st = links->Add(in, article.ID, changes.add); !st) return st;
    return links->Delete(in, article.ID, changes.remove);
  });
}

Status DeleteArticle(const Provider& provider, const Context& ctx, std::int64_t id) {
  return Write(provider, ctx, [&](const Context& in) -> Status {
    if (auto st = provider.GetArticleRepository()->Lock(in, id);
        !st && st.error() != interfaces::ErrNotFound()) {
      return st;
    }
    // Links first: the article's row goes last, as the link table refers to it.
    if (auto st = provider.GetArticleTagRepository()->DeleteByArticleID(in, id); !st) return st;
    return provider.GetArticleRepository()->Delete(in, id);
  });
}

Status AddTag(const Provider& provider, const Context& ctx, const models::Tag& tag) {
  return Write(provider, ctx,
               [&](const Context& in) { return provider.GetTagRepository()->Add(in, tag); });
}

Status SaveTag(const Provider& provider, const Context& ctx, const models::Tag& tag) {
  return Write(provider, ctx,
               [&](const Context& in) { return provider.GetTagRepository()->Update(in, tag); });
}

Status DeleteTag(const Provider& provider, const Context& ctx, std::int64_t id) {
  return Write(provider, ctx,
               [&](const Context& in) { return provider.GetTagRepository()->Delete(in, id); });
}

Result<std::optional<std::string>> SetMediaAlt(const Provider& provider, const Context& ctx,
                                               const std::string& hash, std::string_view alt) {
  std::optional<std::string> stored;
  auto st = Write(provider, ctx, [&](const Context& in) -> Status {
    auto saved = provider.GetMediaLibrary()->SetAlt(in, hash, alt);
    if (!saved) return Fail(saved.error());
    stored = std::move(*saved);
    return {};
  });
  if (!st) return Fail(st.error());
  return stored;
}

}  // namespace blog::services::editor
