/*
 * Collects the rows of one article page as template values and turns them into the page's render
 * map. The article's row comes first: it creates the text arena that every later row writes into,
 * and the parts whose presence means the page exists. The statements for the surrounding rows can
 * be started before that row is taken, but their visits may run only after it, when TakeAll gets
 * them. Covers then names the pictures to prepare, and Map combines everything, moving the
 * collected values out, so an object yields one map.
 */
#include "internal/services/handler/article_reads.h"

#include <chrono>

#include "internal/helpers/datetime/datetime.h"
#include "internal/helpers/reading/reading.h"
#include "internal/interfaces/article_repository.h"
#include "internal/interfaces/tag_repository.h"
#include "internal/services/handler/head.h"
#include "internal/services/handler/row_values.h"
#include "internal/services/media/processing.h"

namespace blog::services::handler {

using platform::tmpl::Value;

namespace {

// Room for the tags in use, reserved before their rows arrive (a site has a few dozen).
constexpr std::size_t kTagsExpected = 32;

// An article changed at most this long after its publication shows no date of the change.
constexpr std::chrono::hours kUnchangedFor{24};

// The date readers see beside "обновлено", or "" when the change came within a day of the
// publication.
Value UpdatedDate(const models::ArticleView& article, platform::tmpl::TextArena& texts) {
  // Exactly 24 hours still gives "", one second more gives the date. An article scheduled ahead
  // and changed before its publication has a negative difference, so it also gives "".
  if (article.UpdateTime.instant() - article.PublishTime.instant() <= kUnchangedFor) {
    return texts.Text("");
  }
  char room[helpers::datetime::kDateStrRoom];
  return texts.Text(helpers::datetime::FormatDateStr(article.UpdateTime, room));
}

// Room for the texts of a page about `article`: its own texts and those of the rest.
std::size_t TextRoom(const models::ArticleView& article) {
  // Sizes are in bytes: a text of 10000 and a title of 50 ask for 10000 + 150 + 4096 = 14246.
  return article.Text.size() + 3 * article.Title.size() + 4096;
}

}  // namespace

// Origin and env are kept by reference and read again in Map, so both must live until it returns.
ArticleReads::ArticleReads(const Origin& origin, const interfaces::Env& env, bool preview)
    : origin_(origin), env_(env), preview_(preview) {
  tags_in_use_.reserve(kTagsExpected);
  newest_.reserve(kSidebarArticles);
  related_.reserve(kRelatedArticles);
}

// Has to run before any other row is visited, because those visits dereference texts_ unchecked.
// The early return leaves texts_ and parts_ empty, so the caller must check Found() before going
// on.
void ArticleReads::OnArticle(const models::ArticleView& article) {
  if (!article.IsActive && !preview_) return;  // an unpublished article is no public page
  texts_.emplace(TextRoom(article));
  platform::tmpl::TextArena& texts = *texts_;
  const std::string_view described = article.MetaDescription.value_or("");
  const std::string title = TitleWithSite(article.Title, env_.GetSiteTitle());
  const std::string canonical = origin_.url + "/article/" + PathSegment(article.URL);
  // An article without a picture is shared with the site's.
  const std::string_view picture = article.Image.value_or("");
  // The site's picture goes only into the head and the structured data; Parts::cover below stays
  // empty without an own picture, so no share image is looked up for it.
  const std::string image = AbsoluteURL(origin_, picture.empty() ? env_.GetSiteImage() : picture);
  const std::string published = article.PublishTime.Format();
  const std::string modified = article.UpdateTime.Format();
  std::string page_title = "Статья<br>";
  page_title += article.Title;
  // A meta description that is present but empty counts as missing: the preview text takes its
  // place, and "" when there is none either. The structured data reuses the same choice.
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
      .Robots = preview_ ? "noindex, nofollow" : ""};
  // Only the owner's preview can show a scheduled article.
  const bool scheduled =
      preview_ && article.IsActive && article.PublishTime > platform::time::Now();
  // Set last, so Found() turns true only when every part is made. Draft and scheduled exclude each
  // other, since a scheduled article has to be active.
  parts_ = Parts{
      .shown = ToValue(article, texts),
      .head = ToValue(head, texts),
      .page_title = texts.Text(page_title),
      .reading_time =
          texts.Text(helpers::reading::ReadingTime(helpers::reading::CountWords(article.Text))),
      .updated = UpdatedDate(article, texts),
      .posting = {.headline = std::string(article.Title),
                  .url = canonical,
                  .published = published,
                  .modified = modified,
                  .image = image,
                  .description = std::string(head.Description),
                  .keywords = std::string(article.MetaKeywords.value_or(""))},
      .draft = !article.IsActive,
      .scheduled_for = scheduled ? helpers::datetime::FormatDateTimeStr(article.PublishTime) : "",
      .id = article.ID,
      .cover = std::string(picture),
      .title = std::string(article.Title)};
}

// The statements need only the URL, so they can be queued while it is still unknown whether the
// article exists. BuildArticlePage gives up before TakeAll when it does not, which keeps the
// visits away from an empty texts_.
std::vector<interfaces::Deferred<void>> ArticleReads::StartAround(
    const interfaces::ServiceProvider& provider, const platform::async::Context& in,
    const std::string& url) {
  const auto& articles = *provider.GetArticleRepository();
  const auto& tags = *provider.GetTagRepository();
  // The visits hold this object alone.
  ArticleReads* to = this;
  std::vector<interfaces::Deferred<void>> reads;
  // One place for each read pushed below.
  reads.reserve(5);
  reads.push_back(tags.StartVisitInUse(in, [to](const models::TagView& t) { to->OnTagInUse(t); }));
  reads.push_back(articles.StartVisitNewestExcept(
      in, url, kSidebarArticles, [to](const models::ArticlePreviewView& p) { to->OnNewest(p); }));
  reads.push_back(
      tags.StartVisitByArticleURL(in, url, [to](const models::TagView& t) { to->OnOwnTag(t); }));
  reads.push_back(articles.StartVisitNeighbours(
      in, url,
      [to](bool newer, const models::ArticlePreviewView& p) { to->OnNeighbour(newer, p); }));
  reads.push_back(articles.StartVisitRelated(
      in, url, kRelatedArticles, [to](const models::ArticlePreviewView& p) { to->OnRelated(p); }));
  return reads;
}

void ArticleReads::OnTagInUse(const models::TagView& tag) {
  tags_in_use_.push_back(ToValue(tag, *texts_));
}
// Null and empty pictures are skipped. Duplicates stay: an article that is both newest and related
// is listed twice.
void ArticleReads::NoteCover(const models::ArticlePreviewView& preview) {
  if (preview.Image && !preview.Image->empty()) covers_.emplace_back(*preview.Image);
}
void ArticleReads::OnNewest(const models::ArticlePreviewView& preview) {
  newest_.push_back(ToValue(preview, *texts_));
  NoteCover(preview);
}
void ArticleReads::OnOwnTag(const models::TagView& tag) {
  own_tags_.push_back(ToValue(tag, *texts_));
  // The separator goes before each name but the first: "Go", then "SQL", gives "Go, SQL".
  if (!own_tag_names_.empty()) own_tag_names_ += ", ";
  own_tag_names_ += tag.Tag;
}
// Neighbours do not pass through NoteCover, so their pictures are not among those prepared.
void ArticleReads::OnNeighbour(bool newer, const models::ArticlePreviewView& preview) {
  (newer ? next_ : prev_) = ToValue(preview, *texts_);
}
void ArticleReads::OnRelated(const models::ArticlePreviewView& preview) {
  related_.push_back(ToValue(preview, *texts_));
  NoteCover(preview);
}

std::vector<std::string> ArticleReads::Covers() const {
  std::vector<std::string> out = covers_;
  if (parts_ && !parts_->cover.empty()) out.push_back(parts_->cover);
  return out;
}

// Needs parts_ to be set. Besides returning the record it replaces parts.head, so it must run
// before Map moves the head out; on nullopt the head keeps the picture OnArticle chose.
std::optional<Value> ArticleReads::ShareImage(const interfaces::Covers* covers) {
  Parts& parts = *parts_;
  if (covers == nullptr || parts.cover.empty()) return std::nullopt;
  const auto facts = covers->Find(parts.cover);
  if (!facts || facts->Share.empty()) return std::nullopt;
  std::string_view alt = facts->Picture ? std::string_view(facts->Picture->Alt) : "";
  if (alt.empty()) alt = parts.title;
  // The width and height are the plan's, not measured from the picture.
  const auto& plan = media::BlogPlan();
  parts.head = WithImage(parts.head, AbsoluteURL(origin_, facts->Share));
  return Value::Record({{"Width", std::to_string(plan.share_width)},
                        {"Height", std::to_string(plan.share_height)},
                        {"Alt", std::string(alt)}});
}

// Call once, after Found() is true and TakeAll has succeeded: the lists, the parts and the
// neighbours are moved into the result.
Value ArticleReads::Map(const interfaces::Covers* covers) {
  std::optional<Value> share = ShareImage(covers);
  Parts& parts = *parts_;
  // The head's description and keywords are the article's own texts: the same values, shared.
  auto field = [&](std::string_view name) {
    // Reads parts.shown, so each use must come before that value is moved into "article". A name
    // it lacks gives "".
    const Value* value = parts.shown.Find(name);
    return value != nullptr ? *value : Value("");
  };
  std::vector<platform::tmpl::Entry> entries;
  // Fifteen entries are in every map; "headImage" and "preview" are the two optional ones.
  entries.reserve(17);
  entries.emplace_back("headTitle", texts_->Text(env_.GetSiteTitle()));
  entries.emplace_back("headDescription", field("MetaDescription"));
  entries.emplace_back("headKeywords", field("MetaKeywords"));
  entries.emplace_back("pageTitle", std::move(parts.page_title));
  entries.emplace_back("article", std::move(parts.shown));
  entries.emplace_back("sidebarArticles", Value::List(std::move(newest_)));
  entries.emplace_back("sidebarTags", Value::List(std::move(tags_in_use_)));
  entries.emplace_back("head", std::move(parts.head));
  if (share) entries.emplace_back("headImage", std::move(*share));
  entries.emplace_back("articleTags", Value::List(std::move(own_tags_)));
  entries.emplace_back("prevArticle", std::move(prev_));
  entries.emplace_back("nextArticle", std::move(next_));
  entries.emplace_back("relatedArticles", Value::List(std::move(related_)));
  entries.emplace_back("updated", std::move(parts.updated));
  entries.emplace_back("readingTime", std::move(parts.reading_time));
  // Tags replace the meta keywords rather than add to them, and must do so before the structured
  // data is built on the next line.
  if (!own_tag_names_.empty()) parts.posting.keywords = std::move(own_tag_names_);
  entries.emplace_back("structuredData", BlogPostingData(parts.posting, env_, origin_));
  if (preview_) {
    entries.emplace_back(
        "preview", Value::Record({{"Draft", parts.draft},
                                  {"ScheduledFor", std::move(parts.scheduled_for)},
                                  {"EditURL", "/admin/article/edit/" + std::to_string(parts.id)}}));
  }
  return Value::Map(std::move(entries));
}

// Order matters because Get is where the visits fill the page's lists. After an error those lists
// may be partly filled, so the builders return the error instead of calling Map. An empty vector
// succeeds.
platform::error::Status TakeAll(std::vector<interfaces::Deferred<void>>& reads) {
  for (auto& read : reads) {
    if (auto st = read.Get(); !st) return st;
  }
  return {};
}

}  // namespace blog::services::handler
