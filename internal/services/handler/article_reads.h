#pragma once
// The reads of an article page and the render map made from them. The rows become template
// values as they arrive, with their texts in one block per page, and no records between.
//
//   ArticleReads reads(origin, env, preview);
//   auto article = articles.StartVisitByURL(in, url, reads.ArticleVisit());   // or OnArticle
//   auto around = reads.StartAround(provider, in, url);    // in the same pipeline
//   ... article.Get(), then TakeAll(around), then reads.Map() ...
//
// One object per page build, on the build's thread; the visits it hands out point at it, so
// it must outlive the reads.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/interfaces/covers.h"
#include "internal/interfaces/deferred.h"
#include "internal/interfaces/env.h"
#include "internal/interfaces/service_provider.h"
#include "internal/models/row_views.h"
#include "internal/services/handler/origin.h"
#include "internal/services/handler/structured_data.h"
#include "platform/async/context.h"
#include "platform/error/error.h"
#include "platform/tmpl/text_arena.h"
#include "platform/tmpl/value.h"

namespace blog::services::handler {

// Previews in the sidebar's "newest" list, and related articles at most.
inline constexpr std::size_t kSidebarArticles = 3;
inline constexpr std::size_t kRelatedArticles = 3;

class ArticleReads {
 public:
  // `preview`: the owner's look at any article (published or not, marked noindex, with the
  // preview band); else the public page, which exists only for a published article.
  ArticleReads(const Origin& origin, const interfaces::Env& env, bool preview);
  ArticleReads(const ArticleReads&) = delete;
  ArticleReads& operator=(const ArticleReads&) = delete;

  // Takes the article's row: its view record, head and title, unless the page is public and
  // the article unpublished (then Found() stays false; a scheduled one never reaches a public
  // page's reads).
  void OnArticle(const models::ArticleView& article);
  bool Found() const { return parts_.has_value(); }

  // Starts, in `in`, the reads of what the page shows around the article at `url`, in this
  // order: the tags in use, the newest articles but this one, its own tags, its neighbours
  // by publish time, the related articles. Their rows are taken by this object as they are
  // visited; the article's row must have been taken by then (the reads' Get comes after the
  // article's).
  std::vector<interfaces::Deferred<void>> StartAround(const interfaces::ServiceProvider& provider,
                                                      const platform::async::Context& in,
                                                      const std::string& url);

  // The pictures the page shows: the article's cover and the small ones of the newest and
  // the related articles (covers.h: prepared before Map).
  std::vector<std::string> Covers() const;

  // The map of template "article" (once Found() and the reads around it were taken): headTitle,
  // headDescription, headKeywords, pageTitle, article, sidebarArticles (the newest articles
  // but this one), sidebarTags, head, articleTags (its own tags), prevArticle and nextArticle
  // (a preview record each, or null), relatedArticles, updated (the date of its last change,
  // or "" within a day of its publication), readingTime, structuredData (a BlogPosting whose
  // keywords are its tags, or its meta keywords without tags), and with `preview` "preview",
  // the band's record (Draft, ScheduledFor, EditURL). When `covers` (prepared) know a share
  // image for the article's cover, that image is the head's picture, and "headImage" (Width,
  // Height, Alt: the picture's text, else the title) tells its size.
  platform::tmpl::Value Map(const interfaces::Covers* covers);

 private:
  void OnTagInUse(const models::TagView& tag);
  void OnNewest(const models::ArticlePreviewView& preview);
  void OnOwnTag(const models::TagView& tag);
  void OnNeighbour(bool newer, const models::ArticlePreviewView& preview);
  void OnRelated(const models::ArticlePreviewView& preview);

  // What the map takes from the article itself: its view record, the head, the page's
  // title, its reading time, the date of its last change when it shows one, and for the
  // owner's preview the band's facts.
  struct Parts {
    platform::tmpl::Value shown, head, page_title, reading_time, updated;
    Posting posting;  // its structured data, but for its tags
    bool draft = false;
    std::string scheduled_for;
    std::int64_t id = 0;
    std::string cover{}, title{};  // the article's picture (or empty) and title
  };

  // "headImage" for the cover's share image, when `covers` know one; the head made to name it.
  std::optional<platform::tmpl::Value> ShareImage(const interfaces::Covers* covers);
  void NoteCover(const models::ArticlePreviewView& preview);

  const Origin& origin_;
  const interfaces::Env& env_;
  const bool preview_;
  std::optional<platform::tmpl::TextArena> texts_;
  std::optional<Parts> parts_;
  std::vector<platform::tmpl::Value> tags_in_use_, newest_, own_tags_, related_;
  std::string own_tag_names_;  // "C++, PostgreSQL"
  platform::tmpl::Value prev_, next_;
  std::vector<std::string> covers_;  // of the newest and related articles
};

// Takes every read of `reads` in order; the first error is returned and the reads after it
// are dropped unread.
platform::error::Status TakeAll(std::vector<interfaces::Deferred<void>>& reads);

}  // namespace blog::services::handler
