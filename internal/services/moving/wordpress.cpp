/*
 * Turns a WordPress export into entries for the blog's import in two passes over the same file.
 * SurveyFile reads it whole without writing anything and gathers the attachment addresses, the
 * channel, the site's time offset and the number of articles to expect. ImportWordPress then calls
 * WriteEntries and reads the file again, handing each item to Items::EntryOf and passing what
 * comes back to the sink. The second pass relies on the survey, so the two can't be swapped. Skips
 * and counts gather in one Summary shared by Items and WriteEntries.
 */
#include "internal/services/moving/wordpress.h"

#include <map>
#include <optional>

#include "internal/services/moving/references.h"
#include "internal/services/moving/wp_content.h"
#include "internal/services/moving/wxr.h"
#include "platform/time/time.h"

namespace blog::services::moving {

using platform::async::Context;
using platform::error::Fail;
using platform::error::Result;
using platform::error::Status;
using platform::time::Time;

namespace {

// What the first reading learns.
struct Survey {
  std::map<std::int64_t, std::string> attachments;  // post id → the file's address
  std::int64_t articles = 0;                        // posts and pages to write
  int offset = 0;                                   // the site's offset from UTC, seconds
  WxrChannel channel;
};

// "YYYY-MM-DD HH:MM:SS" at `offset` seconds east of UTC; nothing for "0000-00-00 ..." or
// text of another shape.
std::optional<Time> WordPressDate(std::string_view text, int offset) {
  if (text.size() != 19 || text.starts_with("0000")) return std::nullopt;
  std::string rfc(text);
  // Index 10 is where the space stands. With the "Z" added the parser reads the text as UTC, and
  // `offset` is then subtracted: 15:00:00 at 10800 becomes the instant 12:00:00 UTC.
  rfc[10] = 'T';
  auto parsed = platform::time::ParseRFC3339(rfc + "Z");
  if (!parsed) return std::nullopt;
  return Time(parsed->instant() - std::chrono::seconds(offset), offset);
}

// Whether the item becomes an article (the second reading skips, with their reasons, the
// ones this leaves out).
bool Written(const WxrItem& item) {
  // These tests must agree with the skips in Counted and EntryOf, or the total given to
  // WriteEntries drifts from the entries sent. The offset doesn't affect whether a date parses, so
  // 0 will do here.
  return (item.PostType == "post" || item.PostType == "page") && item.Status != "trash" &&
         item.Status != "auto-draft" && item.PostID > 0 &&
         (WordPressDate(item.DateGMT, 0) || WordPressDate(item.Date, 0));
}

Result<Survey> SurveyFile(const std::string& path) {
  Survey survey;
  std::map<int, int> offsets;  // offset → items that show it
  auto channel = ReadWxr(path, [&](WxrItem&& item) -> Status {
    if (item.PostType == "attachment") survey.attachments[item.PostID] = item.AttachmentURL;
    if (Written(item)) ++survey.articles;
    // Both dates are read as if UTC, so their difference is the site's offset: local 15:00:00
    // against GMT 12:00:00 gives one vote to 10800. Items of every kind vote, attachments
    // included.
    const auto local = WordPressDate(item.Date, 0), gmt = WordPressDate(item.DateGMT, 0);
    if (local && gmt) {
      ++offsets[static_cast<int>(
          std::chrono::duration_cast<std::chrono::seconds>(local->instant() - gmt->instant())
              .count())];
    }
    return {};
  });
  if (!channel) return Fail(channel.error());
  survey.channel = std::move(*channel);
  int seen = 0;
  // The most frequent offset wins; on a tie the strict comparison keeps the smaller one, since the
  // map runs in ascending order. When no item shows both dates it stays 0, that is UTC.
  for (const auto& [offset, count] : offsets) {
    if (count > seen) survey.offset = offset, seen = count;
  }
  return survey;
}

std::string Trimmed(std::string_view text) {
  const auto begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string_view::npos) return {};
  return std::string(text.substr(begin, text.find_last_not_of(" \t\r\n") + 1 - begin));
}

class Items {
 public:
  // Only references are kept, so the survey, the options and the summary must outlive this object.
  Items(const Survey& survey, const WordPressOptions& options, Summary& summary)
      : survey_(survey), options_(options), summary_(summary) {}

  // The entry for `item`, or nothing when it is skipped (and counted or listed).
  std::optional<Entry> EntryOf(WxrItem& item) {
    if (!Counted(item)) return std::nullopt;
    const std::string title = item.Title.empty() ? "Без названия" : item.Title;
    const std::string label = "«" + title + "» (запись " + std::to_string(item.PostID) + ")";
    // Unreadable ids arrive as 0 and would all share one Origin, so such items are listed as
    // skipped.
    if (item.PostID <= 0) {
      summary_.Skipped.push_back(label + ": нет номера записи (wp:post_id)");
      return std::nullopt;
    }
    auto date = WordPressDate(item.DateGMT, 0);
    if (!date) date = WordPressDate(item.Date, survey_.offset);
    if (!date) {
      summary_.Skipped.push_back(label + ": дата " + platform::error::Quote(item.Date) +
                                 " не читается");
      return std::nullopt;
    }
    Entry entry;
    entry.Origin = "wordpress:" + survey_.channel.SiteURL + "#" + std::to_string(item.PostID);
    entry.Label = label;
    entry.Article.Title = title;
    entry.Article.PublishTime = *date;
    entry.Article.IsActive =
        item.PostType == "post" && (item.Status == "publish" || item.Status == "future");
    if (std::string excerpt = Trimmed(item.Excerpt); !excerpt.empty()) {
      entry.Article.PreviewText = std::move(excerpt);
    }
    // atoll turns an empty ThumbnailID into 0, a key that an attachment with an unreadable id can
    // also have, hence the separate test for emptiness.
    if (const auto picture = survey_.attachments.find(std::atoll(item.ThumbnailID.c_str()));
        !item.ThumbnailID.empty() && picture != survey_.attachments.end()) {
      entry.Article.Image = picture->second;
    }
    entry.Slug = AddressFor(item.Name, title, "post-" + std::to_string(item.PostID));
    auto html = ConvertWordPressContent(item.Content);
    for (const auto& [name, count] : html.Shortcodes) summary_.Shortcodes[name] += count;
    entry.Body = {models::SourceFormat::kHTML, std::move(html.HTML)};
    for (auto* terms : {&item.Categories, &item.Tags}) {
      // Slugs and names are moved out, so the item is spent once the entry is made.
      for (auto& term : *terms) entry.Tags.push_back({std::move(term.Slug), std::move(term.Name)});
    }
    if (!options_.media.empty()) entry.Find = UploadsFinder(options_.media);
    return entry;
  }

 private:
  // Counts what is not written; true for what is.
  bool Counted(const WxrItem& item) {
    const bool article = item.PostType == "post" || item.PostType == "page";
    if (!article) {
      const std::string kind = item.PostType == "attachment"      ? "вложения"
                               : item.PostType == "nav_menu_item" ? "пункты меню"
                                                                  : "записи типа " + item.PostType;
      ++summary_.SkippedKinds[kind];
      return false;
    }
    // Counted ahead of the trash check, so comments under a trashed article are included.
    if (item.Comments > 0) summary_.SkippedKinds["комментарии"] += item.Comments;
    if (item.Status == "trash" || item.Status == "auto-draft") {
      summary_.Skipped.push_back("«" + item.Title + "» (запись " + std::to_string(item.PostID) +
                                 "): " + (item.Status == "trash" ? "в корзине" : "автосохранение"));
      return false;
    }
    if (item.PostType == "page") ++summary_.PagesAsDrafts;
    return true;
  }

  const Survey& survey_;
  const WordPressOptions& options_;
  Summary& summary_;
};

}  // namespace

Result<Summary> ImportWordPress(const interfaces::ServiceProvider& provider, const Context& ctx,
                                const std::string& path, const WordPressOptions& options,
                                const Progress& progress) {
  auto survey = SurveyFile(path);
  if (!survey) return Fail(survey.error());
  Summary summary;
  auto st = WriteEntries(
      provider, ctx,
      [&](const EntrySink& sink) -> Status {
        Items items(*survey, options, summary);
        // A skipped item returns success so that the reading goes on; an error from the sink stops
        // ReadWxr and comes back through `read`.
        auto read = ReadWxr(path, [&](WxrItem&& item) -> Status {
          auto entry = items.EntryOf(item);
          return entry ? sink(std::move(*entry)) : Status{};
        });
        if (!read) return Fail(read.error());
        return {};
      },
      options.import, survey->articles, progress, summary);
  if (!st) return Fail(st.error());
  return summary;
}

}  // namespace blog::services::moving
