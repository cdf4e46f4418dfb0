/*
 * Turns the entries an importer reads into stored articles, tags and pictures, inside the one
 * transaction that editor::WriteAll opens. WriteEntries makes a Writer in the transaction's
 * callback and runs the source with a sink that leads to Writer::Write. There an entry passes
 * through its pictures, tags, body rendering, origin lookup and choice of address, in that order,
 * and is then added, updated or left alone. The Writer's maps carry tags and files already handled
 * from one entry to the next. What merely does not fit is noted in the summary and the import goes
 * on, while an error returned from a step ends it and undoes everything.
 */
#include "internal/services/moving/import.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "internal/helpers/slug/slug.h"
#include "internal/interfaces/article_repository.h"
#include "internal/interfaces/article_source_repository.h"
#include "internal/interfaces/media_library.h"
#include "internal/interfaces/outcomes.h"
#include "internal/interfaces/tag_repository.h"
#include "internal/interfaces/transfer_repository.h"
#include "internal/services/editor/editor.h"
#include "internal/services/moving/references.h"
#include "platform/validate/utf8.h"

namespace blog::services::moving {

using platform::async::Context;
using platform::error::Fail;
using platform::error::Result;
using platform::error::Status;
using platform::validate::CountCodePoints;

namespace {

// The column limits of the article and tag tables, in characters.
constexpr std::size_t kMostChars = 255;

// What makes a dry run's transaction roll back once everything was done.
const platform::error::Error& DryRunRollback() {
  // Each call gives the same error, and WriteEntries compares against it to tell a dry run's
  // rollback from a real failure.
  static const platform::error::Error error("import: dry run, rolled back");
  return error;
}

// At most kMostChars characters: cut at the last blank before the limit, with "…".
std::string Fitted(std::string_view text) {
  if (CountCodePoints(text) <= kMostChars) return std::string(text);
  std::size_t bytes = 0;
  // Counts lead bytes (a continuation byte is 10xxxxxx) up to 254 characters, leaving room for the
  // "…" that makes 255. The count stops just past the 254th lead byte, so the loop after this one
  // takes in the rest of that character and the cut never splits it.
  for (std::size_t chars = 0; bytes < text.size() && chars < kMostChars - 1; ++bytes) {
    if ((static_cast<unsigned char>(text[bytes]) & 0xC0) != 0x80) ++chars;
  }
  while (bytes < text.size() && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) ++bytes;
  std::string_view cut = text.substr(0, bytes);
  // The blank must lie in the second half of the cut, or a long word would cost too much text:
  // with 254 bytes and the last blank at byte 100, the text is cut inside the word.
  if (const auto blank = cut.rfind(' '); blank != std::string_view::npos && blank > bytes / 2) {
    cut = cut.substr(0, blank);
  }
  return std::string(cut) + "…";
}

// An absent text stays absent instead of becoming empty, since Unchanged compares the optionals
// and would see a difference.
std::optional<std::string> FittedOptional(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return Fitted(std::string_view(*text));
}

// Writes the entries of one import, one after another. It keeps references to the transaction's
// context, the options, the summary and the list of pages, so it must not outlive the callback it
// is made in.
class Writer {
 public:
  Writer(const interfaces::ServiceProvider& provider, const Context& in,
         const ImportOptions& options, Summary& summary, std::vector<std::string>& taken_off)
      : provider_(provider), in_(in), options_(options), summary_(summary), taken_off_(taken_off) {}

  Status Write(Entry&& entry) {
    // Checked before anything is stored, so a skipped entry leaves no pictures or tags behind.
    // Unlike the preview and the description, a title is not cut: 255 characters pass, 256 skip
    // the entry.
    if (CountCodePoints(entry.Article.Title) > kMostChars) {
      summary_.Skipped.push_back(entry.Label + ": название длиннее 255 знаков");
      return {};
    }
    // Has to come before the rendering, because it rewrites the references in entry.Body and adds
    // the facts of the stored pictures to it. The rewritten body is also what gets saved and
    // compared.
    if (auto st = StorePictures(entry); !st) return st;
    auto tags = TagIDs(entry.Tags);
    if (!tags) return Fail(tags.error());
    models::Article article = entry.Article;
    article.PreviewText = FittedOptional(article.PreviewText);
    article.MetaDescription = FittedOptional(article.MetaDescription);
    auto rendered = editor::WithBody(provider_, in_, article, entry.Body);
    if (!rendered) return Fail(rendered.error());
    auto existing = provider_.GetTransferRepository()->FindOrigin(in_, entry.Origin);
    if (!existing) return Fail(existing.error());
    // An article imported before passes its own id, so that the address it already holds counts as
    // free. A new one passes 0, which must not be the id of any stored article.
    auto url = FreeURL(entry.Slug, existing->value_or(0));
    if (!url) return Fail(url.error());
    rendered->URL = *url;
    if (*url != entry.Slug) {
      summary_.Renamed.push_back(entry.Label + ": адрес " + entry.Slug +
                                 " занят другой статьёй, статья получила " + *url);
    }
    return *existing ? Update(**existing, std::move(*rendered), entry.Body, *tags)
                     : Add(entry.Origin, *rendered, entry.Body, *tags);
  }

 private:
  editor::StoreOptions Store() const {
    return {.follow_first_publication = options_.announce_new_publications};
  }

  Status Add(const std::string& origin, const models::Article& article, const models::Source& body,
             const std::vector<std::int64_t>& tags) {
    // The origin can be recorded only after this, once the new article has an id. Through that
    // record the next import of the same entry finds the article and updates it.
    auto id = editor::StoreNewArticle(provider_, in_, article, body, tags, Store());
    if (!id) return Fail(id.error());
    ++summary_.Created;
    return provider_.GetTransferRepository()->PutOrigin(in_, origin, *id);
  }

  Status Update(std::int64_t id, models::Article article, const models::Source& body,
                const std::vector<std::int64_t>& tags) {
    // Set first, because Unchanged looks up the stored article, its source and its tags by this
    // id.
    article.ID = id;
    auto same = Unchanged(article, body, tags);
    if (!same) return Fail(same.error());
    if (*same) {
      ++summary_.Unchanged;
      return {};
    }
    if (auto st = editor::StoreArticle(provider_, in_, article, body, tags, Store(), &taken_off_);
        !st) {
      return st;
    }
    ++summary_.Updated;
    return {};
  }

  // Whether the stored article already is what the import would make of it.
  Result<bool> Unchanged(const models::Article& next, const models::Source& body,
                         const std::vector<std::int64_t>& tags) {
    auto stored = provider_.GetArticleRepository()->GetByID(in_, next.ID);
    if (!stored) return Fail(stored.error());
    const auto& s = *stored;
    // A field the import fills must be compared here, or a change in that field alone would never
    // be written. The rendered Text is compared as well as the source, so the same source rendered
    // differently counts as a change.
    if (s.URL != next.URL || s.Title != next.Title || s.Text != next.Text ||
        s.PublishTime != next.PublishTime || s.IsActive != next.IsActive ||
        s.PreviewText != next.PreviewText || s.Image != next.Image ||
        s.MetaKeywords != next.MetaKeywords || s.MetaDescription != next.MetaDescription) {
      return false;
    }
    auto source = provider_.GetArticleSourceRepository()->Get(in_, next.ID);
    // An article with no stored source is not an error here: it counts as changed, and the update
    // then stores the source.
    if (!source && source.error() != interfaces::ErrNotFound()) return Fail(source.error());
    if (!source || source->Body.Format != body.Format || source->Body.Text != body.Text) {
      return false;
    }
    auto linked = provider_.GetTagRepository()->GetByArticleID(in_, next.ID);
    if (!linked) return Fail(linked.error());
    // Compared as sets, so the order in which the tags are linked does not matter.
    std::set<std::int64_t> have, want(tags.begin(), tags.end());
    for (const auto& t : *linked) have.insert(t.ID);
    return have == want;
  }

  // `wanted`, or with "-2", "-3", ... the first address no article but `self` has.
  Result<std::string> FreeURL(const std::string& wanted, std::int64_t self) {
    // With "trip" held by another article and "trip-2" by `self`, the first round finds a stranger
    // and the second returns "trip-2", so importing again keeps the address. Not finding an
    // article is the success here; any other error ends the search.
    for (int n = 1;; ++n) {
      std::string candidate = wanted;
      if (n > 1) {
        const std::string suffix = "-" + std::to_string(n);
        // The wanted address is shortened to make room for the suffix: 255 bytes with "-2" become
        // the first 253 and the suffix, 255 again.
        candidate = wanted.substr(0, std::min(wanted.size(), kMostChars - suffix.size())) + suffix;
      }
      auto found = provider_.GetArticleRepository()->GetByURL(in_, candidate);
      if (!found && found.error() == interfaces::ErrNotFound()) return candidate;
      if (!found) return Fail(found.error());
      if (found->ID == self) return candidate;
    }
  }

  Result<std::vector<std::int64_t>> TagIDs(const std::vector<EntryTag>& tags) {
    std::vector<std::int64_t> ids;
    for (const auto& tag : tags) {
      // A tag whose slug and name both give no address ends up at "tag", so all such tags become
      // one.
      const std::string url = AddressFor(tag.Slug, tag.Name, "tag");
      auto id = TagID(url, tag.Name.empty() ? url : Fitted(std::string_view(tag.Name)));
      if (!id) return Fail(id.error());
      // Different names can lead to one address, and so to one id. Each id is kept once, in the
      // order of first appearance.
      if (std::find(ids.begin(), ids.end(), *id) == ids.end()) ids.push_back(*id);
    }
    return ids;
  }

  // The tag at `url`, made with `name` when there is none; tags of one address are one tag,
  // whatever their names.
  Result<std::int64_t> TagID(const std::string& url, const std::string& name) {
    if (const auto known = tag_ids_.find(url); known != tag_ids_.end()) return known->second;
    const auto& repository = provider_.GetTagRepository();
    auto found = repository->GetByURL(in_, url);
    if (!found && found.error() == interfaces::ErrNotFound()) {
      if (auto st = repository->Add(in_, models::Tag{.ID = 0, .Tag = name, .URL = url}); !st) {
        return Fail(st.error());
      }
      ++summary_.TagsCreated;
      // Add reports only success or failure, so the new tag is read back to learn its id.
      found = repository->GetByURL(in_, url);
    }
    if (!found) return Fail(found.error());
    tag_ids_[url] = found->ID;
    return found->ID;
  }

  // Stores every local picture of the entry and points its references at them.
  Status StorePictures(Entry& entry) {
    if (!entry.Find) return {};
    const auto references = FindReferences(entry.Body);
    std::vector<std::string> addresses;
    for (const auto& reference : references) {
      auto address = Stored(entry, reference.Target, reference.Picture);
      if (!address) return Fail(address.error());
      // An empty address is kept too, since `addresses` has to match `references` position by
      // position.
      addresses.push_back(std::move(*address));
    }
    entry.Body.Text = ReplaceReferences(entry.Body.Text, references, addresses);
    if (auto st = KnownPictures(entry, addresses); !st) return st;
    if (entry.Article.Image) {
      auto address = Stored(entry, *entry.Article.Image, true);
      if (!address) return Fail(address.error());
      // When nothing was stored, the picture keeps the reference it came with.
      if (!address->empty()) entry.Article.Image = *address;
    }
    if (entry.Article.Image && CountCodePoints(*entry.Article.Image) > kMostChars) {
      summary_.PicturesMissing.push_back(entry.Label + ": " + *entry.Article.Image +
                                         " (адрес картинки длиннее 255 знаков)");
      // Dropped and not cut like the texts, since a shortened address would no longer name the
      // picture.
      entry.Article.Image.reset();
    }
    return {};
  }

  // The facts of the pictures this import stored that the entry's body shows (`addresses`,
  // as Stored gave them), read inside the import's transaction: the body pipeline's own
  // reading cannot see them before it commits.
  Status KnownPictures(Entry& entry, const std::vector<std::string>& addresses) {
    std::vector<std::string> hashes;
    for (const auto& address : addresses) {
      const auto stored = hashes_.find(address);
      // Only addresses of pictures stored by this import are in hashes_, so the empty ones drop
      // out here.
      if (stored != hashes_.end()) hashes.push_back(stored->second);
    }
    if (hashes.empty()) return {};
    auto facts = provider_.GetMediaLibrary()->Facts(in_, hashes);
    if (!facts) return Fail(facts.error());
    entry.Body.KnownPictures = std::move(*facts);
    return {};
  }

  // The address the picture `reference` was stored under; empty when it stays as it is (not
  // a local file, or one that is no picture: then listed, for a picture).
  Result<std::string> Stored(const Entry& entry, const std::string& reference, bool picture) {
    const auto path = entry.Find(reference);
    if (!path) {
      // A reference that is not a picture, such as a plain link, is not reported when its file is
      // not found.
      if (picture && !reference.empty()) {
        summary_.PicturesMissing.push_back(entry.Label + ": " + reference);
      }
      return std::string();
    }
    // Refused files are remembered as well, with an empty address, so each file is read and
    // uploaded at most once in an import.
    if (const auto known = pictures_.find(*path); known != pictures_.end()) return known->second;
    std::string why;
    auto address = Upload(*path, why);
    if (!address) return Fail(address.error());
    if (address->empty() && picture) {
      summary_.PicturesMissing.push_back(entry.Label + ": " + reference + " (" + why + ")");
    }
    pictures_[*path] = *address;
    return *address;
  }

  // Gives the address of the stored picture, or an empty one with the reason in `why` when the
  // file is too large or refused. An error is returned only when the library itself fails, and
  // that ends the import.
  Result<std::string> Upload(const std::string& path, std::string& why) {
    std::ifstream file(path, std::ios::binary);
    std::string bytes;
    // One byte more than the limit is asked for: a file of exactly 16 MiB passes, and a larger one
    // shows itself by filling the extra byte without being read to its end.
    bytes.resize(kMostPictureBytes + 1);
    file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(file.gcount()));
    if (bytes.size() > kMostPictureBytes) {
      why = "больше 16 МиБ";
      return std::string();
    }
    auto outcome = provider_.GetMediaLibrary()->UploadIn(
        in_, std::move(bytes), std::filesystem::path(path).filename().string());
    if (!outcome) return Fail(outcome.error());
    if (!outcome->Stored) {
      why = outcome->Refusal;
      return std::string();
    }
    ++summary_.PicturesStored;
    // PicturesStored counts every accepted upload, also of a picture the blog already had. Only
    // the new ones count as a change in Changed.
    if (outcome->Stored->New) ++new_pictures_;
    hashes_[outcome->Stored->URL] = outcome->Stored->Hash;
    return outcome->Stored->URL;
  }

  const interfaces::ServiceProvider& provider_;
  const Context& in_;
  const ImportOptions& options_;
  Summary& summary_;
  std::vector<std::string>& taken_off_;  // the pages the updates take off the site
  std::map<std::string, std::int64_t> tag_ids_;
  std::map<std::string, std::string> pictures_;  // file → its address, or empty: not stored
  std::int64_t new_pictures_ = 0;                // stored by this import, not before it
  std::map<std::string, std::string> hashes_;    // address → hash of what this import stored

 public:
  // Whether the import wrote anything.
  bool Changed() const {
    return summary_.Created + summary_.Updated + summary_.TagsCreated + new_pictures_ > 0;
  }
};

}  // namespace

bool PassesURLRules(std::string_view url) {
  return !url.empty() && url.size() <= kMostChars &&
         std::all_of(url.begin(), url.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
         });
}

std::string AddressFor(std::string_view slug, std::string_view title, std::string_view fallback) {
  std::string decoded = PercentDecoded(slug);
  if (PassesURLRules(decoded)) return decoded;
  // Made from the decoded slug, so that percent codes do not end up in the address: "My%20Post"
  // fails the rules for its capitals and blank, and the address is made from "My Post".
  if (std::string made = helpers::slug::Slug(decoded); !made.empty()) return made;
  if (std::string made = helpers::slug::Slug(title); !made.empty()) return made;
  return std::string(fallback);
}

Status WriteEntries(const interfaces::ServiceProvider& provider, const Context& ctx,
                    const EntrySource& source, const ImportOptions& options, std::int64_t total,
                    const Progress& progress, Summary& summary) {
  // Declared outside the callback because WriteAll takes it too: the updates fill it while the
  // callback runs.
  std::vector<std::string> taken_off;
  auto st = editor::WriteAll(
      provider, ctx,
      [&](const Context& in) -> Result<bool> {
        // Made inside the callback, so the ids and addresses it remembers belong to this
        // transaction.
        Writer writer(provider, in, options, summary, taken_off);
        std::int64_t done = 0;
        auto read = source([&](Entry&& entry) -> Status {
          if (auto st = writer.Write(std::move(entry)); !st) return st;
          // Reached for skipped and unchanged entries too, as Write reports success for them.
          if (progress) progress(++done, total);
          return {};
        });
        if (!read) return Fail(read.error());
        // Comes after the source has run to its end, so the summary is complete. Failing on
        // purpose is what rolls the transaction back.
        if (options.dry_run) return Fail(DryRunRollback());
        return writer.Changed();
      },
      taken_off);
  // The deliberate failure of a dry run becomes success, and the caller keeps the filled summary.
  if (!st && st.error() == DryRunRollback()) return {};
  return st;
}

}  // namespace blog::services::moving
