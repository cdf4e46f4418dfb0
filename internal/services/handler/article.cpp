#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "internal/helpers/datetime/datetime.h"
#include "internal/interfaces/article_repository.h"
#include "internal/interfaces/cache.h"
#include "internal/interfaces/covers.h"
#include "internal/interfaces/env.h"
#include "internal/interfaces/pipeliner.h"
#include "internal/interfaces/tag_repository.h"
#include "internal/services/handler/article_page.h"
#include "internal/services/handler/cached_page.h"
#include "internal/services/handler/handler.h"
#include "internal/services/handler/head.h"
#include "internal/services/handler/not_found.h"
#include "internal/services/handler/origin.h"
#include "internal/services/handler/page_covers.h"
#include "internal/services/handler/row_values.h"
#include "internal/services/media/processing.h"
#include "platform/http/ctx.h"
#include "platform/validate/utf8.h"

namespace blog::services::handler {

using platform::error::Fail;
using platform::error::Result;
using platform::tmpl::Value;

namespace {

using platform::tmpl::TextArena;

constexpr std::size_t kSidebarArticles = 3;
// Room for the tags in use, reserved before their rows arrive (a site has a few dozen).
constexpr std::size_t kTagsExpected = 32;

// An article changed at most this long after its publication shows no date of the change.
constexpr std::chrono::hours kUnchangedFor{24};

// What the article page's map takes from the article itself: its view record, the head, the
// page's title, the date of its last change when it shows one, and for the owner's preview
// the band's facts.
struct ArticleParts {
  Value shown;
  Value head;
  Value page_title;
  Value updated;
  bool draft = false;
  std::string scheduled_for;
  std::int64_t id = 0;
  std::string cover{};  // the article's picture, or empty
  std::string title{};
  Value head_image{};  // the share image's record (headImage), or null
};

// The date readers see beside "обновлено", or "" when the change came within a day of the
// publication.
Value UpdatedDate(const models::ArticleView& article, TextArena& texts) {
  if (article.UpdateTime.instant() - article.PublishTime.instant() <= kUnchangedFor) {
    return texts.Text("");
  }
  char room[helpers::datetime::kDateStrRoom];
  return texts.Text(helpers::datetime::FormatDateStr(article.UpdateTime, room));
}

// The parts of `article`, with every text copied into `texts`.
ArticleParts PartsOf(const models::ArticleView& article, const Origin& origin,
                     const interfaces::Env& env, bool preview, TextArena& texts) {
  const std::string_view described = article.MetaDescription.value_or("");
  const std::string title = TitleWithSite(article.Title, env.GetSiteTitle());
  const std::string canonical = origin.url + "/article/" + PathSegment(article.URL);
  // An article without a picture is shared with the site's.
  const std::string_view picture = article.Image.value_or("");
  const std::string image = AbsoluteURL(origin, picture.empty() ? env.GetSiteImage() : picture);
  const std::string published = article.PublishTime.Format();
  const std::string modified = article.UpdateTime.Format();
  std::string page_title = "Статья<br>";
  page_title += article.Title;
  const HeadView head{
      .Title = title,
      .Name = article.Title,
      .Canonical = canonical,
      .Description = described.empty() ? article.PreviewText.value_or("") : described,
      .Type = "article",
      .Image = image,
      .Published = published,
      .Modified = modified,
      // The owner's look at an article is no page for search engines.
      .Robots = preview ? "noindex, nofollow" : ""};
  // Only the owner's preview can show a scheduled article.
  const bool scheduled = preview && article.IsActive && article.PublishTime > platform::time::Now();
  return {
      .shown = ToValue(article, texts),
      .head = ToValue(head, texts),
      .page_title = texts.Text(page_title),
      .updated = UpdatedDate(article, texts),
      .draft = !article.IsActive,
      .scheduled_for = scheduled ? helpers::datetime::FormatDateTimeStr(article.PublishTime) : "",
      .id = article.ID,
      .cover = std::string(picture),
      .title = std::string(article.Title)};
}

// The head of `parts` with the share image of its cover as the page's picture, when the
// covers know one (prepared already), and its size and text (the picture's, else the
// article's title) as "headImage".
void AddShareImage(const interfaces::ServiceProvider& provider, const Origin& origin,
                   ArticleParts& parts) {
  const auto& covers = provider.GetCovers();
  if (!covers || parts.cover.empty()) return;
  const auto facts = covers->Find(parts.cover);
  if (!facts || facts->Share.empty()) return;
  std::string_view alt = facts->Picture ? std::string_view(facts->Picture->Alt) : "";
  if (alt.empty()) alt = parts.title;
  const auto& plan = media::BlogPlan();
  parts.head = WithImage(parts.head, AbsoluteURL(origin, facts->Share));
  parts.head_image = Value::Record({{"Width", std::to_string(plan.share_width)},
                                    {"Height", std::to_string(plan.share_height)},
                                    {"Alt", std::string(alt)}});
}

// The covers of the page: the sidebar's and the article's.
std::vector<std::string> PageCovers(const ArticleParts& parts, std::vector<std::string> sidebar) {
  if (!parts.cover.empty()) sidebar.push_back(parts.cover);
  return sidebar;
}

// Room for the texts of a page about `article`: its own texts and those of the rest.
std::size_t TextRoom(const models::ArticleView& article) {
  return article.Text.size() + 3 * article.Title.size() + 2048;
}

// The render map of the article page from the article's parts, the tags in use and the
// newest previews (as view records).
Value ArticleMap(ArticleParts parts, std::vector<Value> tags, std::vector<Value> previews,
                 std::string_view site, bool preview, TextArena& texts) {
  // The head's description and keywords are the article's own texts: the same values, shared.
  auto field = [&](std::string_view name) {
    const Value* value = parts.shown.Find(name);
    return value != nullptr ? *value : Value("");
  };
  std::vector<platform::tmpl::Entry> entries;
  entries.reserve(11);
  entries.emplace_back("headTitle", texts.Text(site));
  entries.emplace_back("headDescription", field("MetaDescription"));
  entries.emplace_back("headKeywords", field("MetaKeywords"));
  entries.emplace_back("pageTitle", std::move(parts.page_title));
  entries.emplace_back("article", std::move(parts.shown));
  entries.emplace_back("sidebarArticles", Value::List(std::move(previews)));
  entries.emplace_back("sidebarTags", Value::List(std::move(tags)));
  entries.emplace_back("head", std::move(parts.head));
  if (!parts.head_image.IsNull()) entries.emplace_back("headImage", std::move(parts.head_image));
  entries.emplace_back("updated", std::move(parts.updated));
  if (preview) {
    entries.emplace_back(
        "preview", Value::Record({{"Draft", parts.draft},
                                  {"ScheduledFor", std::move(parts.scheduled_for)},
                                  {"EditURL", "/admin/article/edit/" + std::to_string(parts.id)}}));
  }
  return Value::Map(std::move(entries));
}

}  // namespace

Result<Value> BuildArticleMap(const interfaces::ServiceProvider& provider,
                              const platform::async::Context& context,
                              const models::Article& article, const Origin& origin, bool preview) {
  auto tags = provider.GetTagRepository()->GetAllUsed(context);
  if (!tags) return Fail(tags.error());
  auto previews = provider.GetArticleRepository()->GetAllPreview(context);
  if (!previews) return Fail(previews.error());
  const models::ArticleView view = models::ViewOf(article);
  TextArena texts(TextRoom(view));
  const interfaces::Env& env = *provider.GetEnvService();
  ArticleParts parts = PartsOf(view, origin, env, preview, texts);
  std::vector<Value> tag_items;
  tag_items.reserve(tags->size());
  for (const auto& t : *tags) tag_items.push_back(ToValue(models::ViewOf(t), texts));
  std::vector<Value> preview_items;
  if (previews->size() > kSidebarArticles) previews->resize(kSidebarArticles);
  for (const auto& p : *previews) preview_items.push_back(ToValue(models::ViewOf(p), texts));
  if (auto st = PrepareCovers(provider, context, PageCovers(parts, ImagesOf(*previews))); !st) {
    return Fail(st.error());
  }
  AddShareImage(provider, origin, parts);
  return ArticleMap(std::move(parts), std::move(tag_items), std::move(preview_items),
                    env.GetSiteTitle(), preview, texts);
}

namespace {

// The public page's reads, turned into values as their rows arrive: the article (kept only
// when published), then the tags in use and the newest previews, whose rows are only visited
// once the article is found and published. The visits capture this object alone.
class ArticleReads {
 public:
  ArticleReads(const Origin& origin, const interfaces::Env& env) : origin_(origin), env_(env) {
    tags_.reserve(kTagsExpected);
    previews_.reserve(kSidebarArticles);
  }

  void OnArticle(const models::ArticleView& article) {
    if (!article.IsActive) return;  // an unpublished article is no public page
    texts_.emplace(TextRoom(article));
    parts_ = PartsOf(article, origin_, env_, false, *texts_);
  }
  void OnTag(const models::TagView& tag) { tags_.push_back(ToValue(tag, *texts_)); }
  void OnPreview(const models::ArticlePreviewView& p) {
    previews_.push_back(ToValue(p, *texts_));
    if (p.Image && !p.Image->empty()) sidebar_covers_.emplace_back(*p.Image);
  }

  // The three reads, taken in order; the first failure ends them (a missing or unpublished
  // article is the not-found error), and the reads after it are dropped unread.
  platform::error::Status Read(interfaces::Deferred<void>& article,
                               interfaces::Deferred<void>& tags,
                               interfaces::Deferred<void>& previews) {
    if (auto found = article.Get(); !found) return Fail(NotFoundAs404(found.error()));
    if (!parts_) return Fail(platform::http::ErrNotFound());
    if (auto read = tags.Get(); !read) return Fail(read.error());
    return previews.Get();
  }

  // The map, once Read has succeeded: the page's covers prepared first, then its picture.
  Result<Value> Map(const interfaces::ServiceProvider& provider,
                    const platform::async::Context& context) {
    auto covers = PageCovers(*parts_, std::move(sidebar_covers_));
    if (auto st = PrepareCovers(provider, context, covers); !st) return Fail(st.error());
    AddShareImage(provider, origin_, *parts_);
    return ArticleMap(std::move(*parts_), std::move(tags_), std::move(previews_),
                      env_.GetSiteTitle(), false, *texts_);
  }

 private:
  const Origin& origin_;
  const interfaces::Env& env_;
  std::optional<TextArena> texts_;
  std::optional<ArticleParts> parts_;
  std::vector<Value> tags_, previews_;
  std::vector<std::string> sidebar_covers_;
};

// The article page's render map, read in this order: the article, the tags in use, the
// newest previews; the first failure ends the build. The three statements go to the database
// together (one round trip); the rows become values as they are read, with no records between.
Result<Value> BuildArticlePage(const interfaces::ServiceProvider& provider,
                               const platform::async::Context& context, const std::string& url,
                               const Origin& origin) {
  ArticleReads reads(origin, *provider.GetEnvService());
  auto read = provider.GetPipeliner()->InPipeline(
      context, [&](const platform::async::Context& in) -> platform::error::Status {
        ArticleReads* to = &reads;
        auto article = provider.GetArticleRepository()->StartVisitPublicByURL(
            in, url, [to](const models::ArticleView& a) { to->OnArticle(a); });
        auto tags = provider.GetTagRepository()->StartVisitAllUsed(
            in, [to](const models::TagView& t) { to->OnTag(t); });
        auto previews = provider.GetArticleRepository()->StartVisitAllPreview(
            in, kSidebarArticles, [to](const models::ArticlePreviewView& p) { to->OnPreview(p); });
        return reads.Read(article, tags, previews);
      });
  if (!read) return Fail(read.error());
  return reads.Map(provider, context);
}

}  // namespace

platform::http::Handler ArticleHandler(Provider provider) {
  return [provider](platform::http::Ctx& ctx) -> platform::error::Status {
    auto origin = RequestOrigin(ctx, *provider->GetEnvService());
    if (!origin) return Fail(origin.error());
    const std::string url(ctx.Params("article"));
    // Bytes that are not UTF-8 text can name no stored article; the database would refuse
    // them as a parameter, so it is not asked.
    if (!platform::validate::ValidUTF8(url))
      return platform::error::Status(Fail(platform::http::ErrNotFound()));
    return RenderCachedPage(
        ctx, *provider->GetCacheService(), PageKey("article" + url, *origin), "article",
        [&] { return BuildArticlePage(*provider, ctx.Context(), url, *origin); });
  };
}

}  // namespace blog::services::handler
