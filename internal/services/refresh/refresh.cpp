/*
 * Reprocesses the stored pictures first and then renders the articles again, so that the pipeline
 * meets pictures already brought up to date. Both passes fill one Report and call the same
 * progress function, which must not be empty. A failure to list the work ends the run with an
 * error in place of the report, while an article's own failure is noted and the loop goes on.
 */
#include "internal/services/refresh/refresh.h"

#include "internal/interfaces/article_repository.h"
#include "internal/interfaces/article_source_repository.h"
#include "internal/interfaces/body_pipeline.h"
#include "internal/interfaces/covers.h"
#include "internal/interfaces/media_library.h"
#include "internal/interfaces/outcomes.h"
#include "internal/services/editor/editor.h"

namespace blog::services::refresh {

using platform::async::Context;
using platform::error::Fail;
using platform::error::Result;
using platform::error::Status;

namespace {

// Step 1: the pictures stored before the current processing.
Status Pictures(const interfaces::ServiceProvider& provider, const Context& ctx,
                const Options& options, const Progress& progress, Report& report) {
  const auto& library = *provider.GetMediaLibrary();
  auto hashes = library.Unprocessed(ctx);
  if (!hashes) return Fail(hashes.error());
  const auto of = static_cast<std::int64_t>(hashes->size());
  for (std::int64_t done = 0; done < of; ++done) {
    const std::string& hash = (*hashes)[static_cast<std::size_t>(done)];
    if (options.dry_run) {
      ++report.pictures;
    } else {
      auto refused = library.Reprocess(ctx, hash);
      if (!refused) return Fail(refused.error());
      // Two levels of failure: an error of the call itself ends the run above, while a reason held
      // in the inner optional concerns this picture alone and is only reported.
      if (*refused) {
        report.refused.push_back(hash + ": " + **refused);
      } else {
        ++report.pictures;
      }
    }
    progress("картинки", done + 1, of);
  }
  return {};
}

// The article's source: the stored one, or, for an article stored before sources were kept,
// its text as HTML.
Result<models::Source> SourceOf(const interfaces::ServiceProvider& provider, const Context& ctx,
                                const models::Article& article) {
  auto stored = provider.GetArticleSourceRepository()->Get(ctx, article.ID);
  if (stored) return stored->Body;
  // Only "not found" leads to the fallback. Treating another error the same way would render from
  // the stored HTML an article that may have a source of its own.
  if (stored.error() != interfaces::ErrNotFound()) return Fail(stored.error());
  return models::Source{.Format = models::SourceFormat::kHTML, .Text = article.Text};
}

// One article made again; false when its text stays as it was.
Result<bool> Article(const interfaces::ServiceProvider& provider, const Context& ctx,
                     const Options& options, const models::Article& article) {
  auto source = SourceOf(provider, ctx, article);
  if (!source) return Fail(source.error());
  // Set from the article's present image for stored and fallback sources alike, and before Render,
  // which receives it with the source.
  source->UnderCover = article.Image && !article.Image->empty();
  auto html = provider.GetBodyPipeline()->Render(ctx, *source);
  if (!html) return Fail(html.error());
  // Compared before the dry-run check, so a dry run counts only articles whose text would differ.
  if (*html == article.Text) return false;
  if (options.dry_run) return true;
  auto set = editor::SetArticleText(provider, ctx, article.ID, *html);
  if (!set) return Fail(set.error());
  return *set;
}

// Steps 2 and 3: every article's text, and its cover's share image.
Status Articles(const interfaces::ServiceProvider& provider, const Context& ctx,
                const Options& options, const Progress& progress, Report& report) {
  auto articles = provider.GetArticleRepository()->GetAll(ctx);
  if (!articles) return Fail(articles.error());
  const auto of = static_cast<std::int64_t>(articles->size());
  std::int64_t done = 0;
  for (const models::Article& article : *articles) {
    auto changed = Article(provider, ctx, options, article);
    if (!changed) {
      // The loop does not skip ahead here: the cover below is still tried, so one article can add
      // two entries to `failed`.
      report.failed.push_back(article.URL + ": " + changed.error().Text());
    } else {
      ++(*changed ? report.articles : report.unchanged);
    }
    // A provider without covers skips this step, and the count then stays at 0.
    if (!options.dry_run && article.Image && !article.Image->empty() && provider.GetCovers()) {
      if (auto made = provider.GetCovers()->MakeShareImage(ctx, *article.Image); !made) {
        report.failed.push_back(article.URL + ": " + made.error().Text());
      }
      // Counts a cover even when its share image could not be made; the failure is in `failed`.
      ++report.share_images;
    }
    progress("статьи", ++done, of);
  }
  return {};
}

}  // namespace

Result<Report> Refresh(const interfaces::ServiceProvider& provider, const Context& ctx,
                       const Options& options, const Progress& progress) {
  Report report;
  if (auto st = Pictures(provider, ctx, options, progress, report); !st) return Fail(st.error());
  if (auto st = Articles(provider, ctx, options, progress, report); !st) {
    return Fail(st.error());
  }
  // Running instances keep pages and pictures in memory: a picture processed in place keeps
  // its address, so they are told to let go of what they hold.
  if (!options.dry_run && report.pictures > 0) {
    if (auto st = editor::AnnounceChange(provider, ctx); !st) return Fail(st.error());
  }
  return report;
}

}  // namespace blog::services::refresh
