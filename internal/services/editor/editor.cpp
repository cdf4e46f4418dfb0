#include "internal/services/editor/editor.h"

#include <optional>
#include <vector>

#include "internal/interfaces/article_repository.h"
#include "internal/interfaces/article_source_repository.h"
#include "internal/interfaces/article_tag_repository.h"
#include "internal/interfaces/body_pipeline.h"
#include "internal/interfaces/cache.h"
#include "internal/interfaces/cache_sync.h"
#include "internal/interfaces/covers.h"
#include "internal/interfaces/media_library.h"
#include "internal/interfaces/old_url_repository.h"
#include "internal/interfaces/page_keys.h"
#include "internal/interfaces/revision_repository.h"
#include "internal/interfaces/tag_repository.h"
#include "internal/interfaces/transactor.h"
#include "internal/services/announce/announce.h"
#include "internal/services/editor/links.h"
#include "internal/services/editor/publication.h"
#include "internal/services/editor/write.h"
#include "platform/log/log.h"

namespace blog::services::editor {

using platform::async::Context;
using platform::error::Fail;
using platform::error::Result;
using platform::error::Status;

namespace {

// After the article's row is written: the owner's wish for its announcement (when the caller
// has one to give), its schedule and, when the save made it public for the first time, what
// follows that (unless the caller leaves it out).
Status NotePublication(const Provider& provider, const Context& in, std::int64_t id,
                       const StoreOptions& options = {}) {
  if (options.announce) {
    if (auto st = announce::ChooseAnnouncement(provider, in, id, *options.announce); !st) {
      return st;
    }
  }
  auto first = provider.GetArticleRepository()->NotePublication(in, id);
  if (!first) return Fail(first.error());
  if (!*first || !options.follow_first_publication) return {};
  const std::int64_t ids[] = {id};
  return OnFirstPublication(provider, in, ids);
}

// The share image of the article's cover when that is a file of the site's own (an upload
// has its own already). One that cannot be made leaves the page with the cover itself as its
// picture, as before: the save goes on, and the log says why.
void MakeShareImage(const Provider& provider, const Context& ctx, const models::Article& article) {
  const auto& covers = provider.GetCovers();
  if (!covers || !article.Image || article.Image->empty()) return;
  if (auto made = covers->MakeShareImage(ctx, *article.Image); !made) {
    platform::log::Print("share image of " + platform::error::Quote(*article.Image) +
                         " not made: " + made.error().Text());
  }
}

// The pages a save of the article stored at `old_url` takes off the site: its page there when
// it is no longer public (a draft, or published for a time still to come) or has moved (the
// address leads to the new one now), and its page at the new address when it is not public.
GonePages TakenOff(const std::string& old_url, const models::Article& saved) {
  const bool shown = saved.IsActive && !models::IsScheduled(saved, platform::time::Now());
  GonePages gone;
  if (!shown || saved.URL != old_url) gone.push_back(interfaces::ArticlePageBase(old_url));
  if (!shown && saved.URL != old_url) gone.push_back(interfaces::ArticlePageBase(saved.URL));
  return gone;
}

// Keeps the stored version of the article (when the save changes its title or body) among
// its newest kRevisionsKept revisions.
Status KeepRevision(const Provider& provider, const Context& in, const models::Article& next,
                    const models::Source& source) {
  const auto& revisions = provider.GetRevisionRepository();
  if (auto st = revisions->Keep(in, next.ID, next.Title, source); !st) return st;
  return revisions->Prune(in, next.ID, kRevisionsKept);
}

// Whether the article shows the same wherever other pages show it (lists, tag pages, the
// other articles' sidebars, neighbours and related articles): those show its address, title,
// date, picture and preview, and only while it is public. A save that changes none of these
// (nor its tags) changes only the pages that show its body, its head's texts or its last
// change.
bool ShownAlikeInLists(const models::Article& stored, const models::Article& saved) {
  return stored.URL == saved.URL && stored.Title == saved.Title &&
         stored.PublishTime == saved.PublishTime && stored.IsActive == saved.IsActive &&
         stored.Image == saved.Image && stored.PreviewText == saved.PreviewText;
}

// The pages that show the body or the last change of the article at `url` with `tags`: its
// own, the feeds of the site and of its tags, and the sitemap.
Touched PagesShowingTheBody(const std::string& url, const std::vector<models::Tag>& tags) {
  Touched touched{.every_page = false, .keys = {}};
  touched.keys.push_back(interfaces::ArticlePageBase(url));
  touched.keys.push_back(interfaces::FeedKey());
  for (const models::Tag& tag : tags) touched.keys.push_back(interfaces::TagFeedKey(tag.URL));
  touched.keys.push_back(interfaces::SitemapKey());
  return touched;
}

// SaveArticle's statements (rendered.ID names the article): `gone` gets the pages the save
// takes off the site, `touched` narrows to the pages it changed when it can tell.
Status SaveSteps(const Provider& provider, const Context& in, const models::Article& rendered,
                 const models::Source& source, std::span<const std::int64_t> tag_ids,
                 const StoreOptions& options, GonePages& gone, Touched& touched) {
  const auto& articles = provider.GetArticleRepository();
  auto stored_url = articles->Lock(in, rendered.ID);
  if (!stored_url) return Fail(stored_url.error());
  gone = TakenOff(*stored_url, rendered);
  // Read under the lock: a save that waited for it sees what the one before it stored.
  auto stored = articles->GetByID(in, rendered.ID);
  if (!stored) return Fail(stored.error());
  auto current = provider.GetTagRepository()->GetByArticleID(in, rendered.ID);
  if (!current) return Fail(current.error());
  if (auto st = KeepRevision(provider, in, rendered, source); !st) return st;
  if (auto kept = provider.GetOldURLRepository()->KeepArticleURL(in, rendered.ID, rendered.URL);
      !kept) {
    return kept;
  }
  if (auto st = articles->Update(in, rendered); !st) return st;
  if (auto st = provider.GetArticleSourceRepository()->Put(in, rendered.ID, source); !st) {
    return st;
  }
  const LinkChanges changes = WorkOutLinkChanges(*current, tag_ids);
  const auto& links = provider.GetArticleTagRepository();
  // Additions first, then removals; each sends nothing when it has nothing to do.
  if (auto st = links->Add(in, rendered.ID, changes.add); !st) return st;
  if (auto st = links->Delete(in, rendered.ID, changes.remove); !st) return st;
  if (auto st = NotePublication(provider, in, rendered.ID, options); !st) return st;
  // A save that takes a page off the site empties every page.
  if (gone.empty() && ShownAlikeInLists(*stored, rendered) && changes.add.empty() &&
      changes.remove.empty()) {
    touched = PagesShowingTheBody(stored->URL, *current);
  }
  return {};
}

}  // namespace

Result<models::Article> WithBody(const Provider& provider, const Context& ctx,
                                 const models::Article& article, models::Source source) {
  source.UnderCover = article.Image && !article.Image->empty();
  MakeShareImage(provider, ctx, article);
  auto html = provider.GetBodyPipeline()->Render(ctx, source);
  if (!html) return Fail(html.error());
  models::Article rendered = article;
  rendered.Text = std::move(*html);
  return rendered;
}

Result<std::int64_t> StoreNewArticle(const Provider& provider, const Context& in,
                                     const models::Article& rendered, const models::Source& source,
                                     std::span<const std::int64_t> tag_ids,
                                     const StoreOptions& options) {
  // The address is the new article's now, no longer an old one that leads elsewhere.
  if (auto freed = provider.GetOldURLRepository()->KeepArticleURL(in, 0, rendered.URL); !freed) {
    return Fail(freed.error());
  }
  auto added = provider.GetArticleRepository()->Add(in, rendered);
  if (!added) return Fail(added.error());
  const std::int64_t id = *added;
  if (auto kept = provider.GetArticleSourceRepository()->Put(in, id, source); !kept) {
    return Fail(kept.error());
  }
  if (auto st = provider.GetArticleTagRepository()->Add(in, id, Distinct(tag_ids)); !st) {
    return Fail(st.error());
  }
  if (auto st = NotePublication(provider, in, id, options); !st) return Fail(st.error());
  return id;
}

Status StoreArticle(const Provider& provider, const Context& in, const models::Article& rendered,
                    const models::Source& source, std::span<const std::int64_t> tag_ids,
                    const StoreOptions& options, std::vector<std::string>* taken_off) {
  GonePages gone;
  Touched touched;  // a caller's write of many articles empties every page
  auto st = SaveSteps(provider, in, rendered, source, tag_ids, options, gone, touched);
  if (taken_off != nullptr) taken_off->insert(taken_off->end(), gone.begin(), gone.end());
  return st;
}

Result<std::int64_t> AddArticle(const Provider& provider, const Context& ctx,
                                const models::Article& article, const models::Source& source,
                                std::span<const std::int64_t> tag_ids,
                                std::optional<bool> announce) {
  auto rendered = WithBody(provider, ctx, article, source);
  if (!rendered) return Fail(rendered.error());
  std::int64_t id = 0;
  auto st = Write(provider, ctx, [&](const Context& in) -> Status {
    auto added = StoreNewArticle(provider, in, *rendered, source, tag_ids, {.announce = announce});
    if (!added) return Fail(added.error());
    id = *added;
    return {};
  });
  if (!st) return Fail(st.error());
  return id;
}

Status SaveArticle(const Provider& provider, const Context& ctx, const models::Article& article,
                   const models::Source& source, std::span<const std::int64_t> tag_ids,
                   std::optional<bool> announce) {
  auto rendered = WithBody(provider, ctx, article, source);
  if (!rendered) return Fail(rendered.error());
  GonePages gone;
  auto body = [&](const Context& in, Touched& touched) -> Status {
    return SaveSteps(provider, in, *rendered, source, tag_ids, {.announce = announce}, gone,
                     touched);
  };
  return WriteTouching(provider, ctx, body, gone);
}

Status WriteAll(const Provider& provider, const Context& ctx,
                const std::function<Result<bool>(const Context& in)>& body,
                const std::vector<std::string>& taken_off) {
  return WriteIfChanged(provider, ctx, body, taken_off);
}

Status DeleteArticle(const Provider& provider, const Context& ctx, std::int64_t id) {
  GonePages gone;
  auto body = [&](const Context& in) -> Status {
    if (auto stored_url = provider.GetArticleRepository()->Lock(in, id); stored_url) {
      gone = {interfaces::ArticlePageBase(*stored_url)};
    } else if (stored_url.error() != interfaces::ErrNotFound()) {
      return Fail(stored_url.error());
    }
    // Links first: the article's row goes last, as the link table refers to it.
    if (auto st = provider.GetArticleTagRepository()->DeleteByArticleID(in, id); !st) return st;
    return provider.GetArticleRepository()->Delete(in, id);
  };
  return Write(provider, ctx, body, gone);
}

Result<interfaces::MediaDeletion> DeleteMedia(const Provider& provider, const Context& ctx,
                                              const std::string& hash) {
  const auto& sync = provider.GetCacheSyncService();
  auto outcome = interfaces::MediaDeletion::kMissing;
  auto st = provider.GetTransactor()->InTransaction(ctx, [&](const Context& in) -> Status {
    auto done = provider.GetMediaLibrary()->Delete(in, hash);
    if (!done) return Fail(done.error());
    outcome = *done;
    return outcome == interfaces::MediaDeletion::kDeleted && sync
               ? sync->AnnounceMediaRemoved(in, hash)
               : Status{};
  });
  if (!st) return Fail(st.error());
  return outcome;
}

Status AddTag(const Provider& provider, const Context& ctx, const models::Tag& tag) {
  return Write(provider, ctx, [&](const Context& in) -> Status {
    if (auto freed = provider.GetOldURLRepository()->KeepTagURL(in, 0, tag.URL); !freed) {
      return freed;
    }
    return provider.GetTagRepository()->Add(in, tag);
  });
}

Status SaveTag(const Provider& provider, const Context& ctx, const models::Tag& tag) {
  return Write(provider, ctx, [&](const Context& in) -> Status {
    if (auto kept = provider.GetOldURLRepository()->KeepTagURL(in, tag.ID, tag.URL); !kept) {
      return kept;
    }
    return provider.GetTagRepository()->Update(in, tag);
  });
}

Status DeleteTag(const Provider& provider, const Context& ctx, std::int64_t id) {
  return Write(provider, ctx,
               [&](const Context& in) { return provider.GetTagRepository()->Delete(in, id); });
}

Result<std::optional<std::string>> SetMediaAlt(const Provider& provider, const Context& ctx,
                                               const std::string& hash, std::string_view alt) {
  std::optional<std::string> stored;
  auto st = WriteIfChanged(provider, ctx, [&](const Context& in) -> Result<bool> {
    auto saved = provider.GetMediaLibrary()->SetAlt(in, hash, alt);
    if (!saved) return Fail(saved.error());
    stored = std::move(*saved);
    return stored.has_value();
  });
  if (!st) return Fail(st.error());
  return stored;
}

Result<bool> SetArticleText(const Provider& provider, const Context& ctx, std::int64_t id,
                            const std::string& text) {
  bool found = false;
  auto st = WriteIfChanged(provider, ctx, [&](const Context& in) -> Result<bool> {
    auto set = provider.GetArticleRepository()->SetText(in, id, text);
    if (!set) return Fail(set.error());
    found = *set;
    return found;
  });
  if (!st) return Fail(st.error());
  return found;
}

Status AnnounceChange(const Provider& provider, const Context& ctx) {
  return Write(provider, ctx, [](const Context&) -> Status { return {}; });
}

}  // namespace blog::services::editor
