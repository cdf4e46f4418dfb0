/*
 * Writes the whole blog as a tar archive and restores such an archive into an empty database.
 * Export works in one transaction: it gathers the records into blog.json, adds that file first,
 * then adds each picture followed by its copies. RestoreArchive depends on this order, because
 * blog.json tells it which files to expect and what each must be. It inserts tags and articles,
 * matches every later entry to a noted record, and at the end requires that no noted file is left
 * over. All writes happen inside editor::WriteAll, whose callback returns an error for any failed
 * step.
 */
#include "internal/services/moving/archive.h"

#include <boost/json.hpp>
#include <map>
#include <vector>

#include "internal/interfaces/transactor.h"
#include "internal/interfaces/transfer_repository.h"
#include "internal/services/editor/editor.h"
#include "platform/sniff/sniff.h"

namespace blog::services::moving {

using platform::async::Context;
using platform::error::Fail;
using platform::error::Result;
using platform::error::Status;

namespace {

namespace json = boost::json;

// The export writes these values and the restore compares against them. ParseBlog's messages spell
// the format and the version out by hand, so they must change together with these.
constexpr std::string_view kFormat = "quorvale-export";
constexpr std::int64_t kVersion = 1;
constexpr std::string_view kBlogJSON = "blog.json";

// One JSON array of records, one a line, appended to `out` as the records come (never held
// twice: blog.json is most of an export's memory).
class Records {
 public:
  // Construction already writes the opening of the array, so create each object only when its
  // array is due, and close it before creating the next on the same string.
  Records(std::string& out, std::string_view name) : out_(out) {
    out_ += "\"" + std::string(name) + "\":[";
  }
  void Add(std::string_view record) {
    // The separator goes before a record, so no comma trails: two records a and b give "[",
    // newline, a, comma, newline, b.
    out_ += count_++ == 0 ? "\n" : ",\n";
    out_ += record;
  }
  // Closes the array; `last` closes blog.json's object too. How many records it holds.
  std::int64_t Close(bool last) {
    // Without records this still closes a valid empty array.
    out_ += last ? "\n]}\n" : "\n],\n";
    return count_;
  }

 private:
  std::string& out_;
  std::int64_t count_ = 0;
};

struct Picture {
  std::string hash, file;
};

// A marker and not a failure: the callback returns it to make the transaction fail on purpose, and
// RestoreArchive recognises it by comparison and still returns the summary.
const platform::error::Error& DryRunRollback() {
  static const platform::error::Error error("import archive: dry run, rolled back");
  return error;
}

// The parsed blog.json, checked to be one of ours.
Result<json::object> ParseBlog(std::string_view text) {
  boost::system::error_code ec;
  json::value parsed = json::parse(text, ec);
  if (ec) return Fail("blog.json: " + ec.message());
  if (!parsed.is_object()) return Fail("not an export of this blog: blog.json is no object");
  json::object& blog = parsed.as_object();
  const auto* format = blog.if_contains("format");
  const auto* version = blog.if_contains("version");
  if (format == nullptr || !format->is_string() || format->as_string() != kFormat) {
    return Fail("not an export of this blog: blog.json has no \"format\": \"quorvale-export\"");
  }
  // Only an integer passes: Boost.JSON reads 1.0 as a double and "1" as a string, and both are
  // refused.
  if (version == nullptr || !version->is_int64() || version->as_int64() != kVersion) {
    return Fail("not an export of this blog: version " +
                (version == nullptr ? std::string("missing") : json::serialize(*version)) +
                " (1 is read)");
  }
  // Restore::Records later calls at() and as_array() on these lists without a check; both would
  // throw if a list were missing or of another type.
  for (const char* list : {"tags", "articles", "media"}) {
    const auto* value = blog.if_contains(list);
    if (value == nullptr || !value->is_array()) {
      return Fail(std::string("blog.json: \"") + list + "\" is not a list");
    }
  }
  // `blog` refers into `parsed`, so without the move the whole tree would be copied.
  return std::move(blog);
}

// Names a record of blog.json in an error: "blog.json: article 12 (...): <error>".
platform::error::Error About(std::string_view kind, const json::value& record,
                             const platform::error::Error& error) {
  // The record is one the restore has just refused, so it may be no object or have no id; a
  // question mark then stands for the id.
  const auto* object = record.if_object();
  const auto* id = object == nullptr ? nullptr : object->if_contains("id");
  return platform::error::Error("blog.json: " + std::string(kind) + " " +
                                (id == nullptr ? std::string("?") : json::serialize(*id)) + ": " +
                                error.Text());
}

class Restore {
 public:
  // Keeps references to the transaction's context and the caller's summary, so an object belongs
  // to one run of the callback and must not outlive it.
  Restore(const interfaces::ServiceProvider& provider, const Context& in, Summary& summary)
      : transfer_(*provider.GetTransferRepository()), in_(in), summary_(summary) {}

  Status Records(const json::object& blog, const Progress& progress) {
    // Counted through the transaction's context and before the first insert, so the restore's own
    // rows are not in the number.
    auto count = transfer_.CountContent(in_);
    if (!count) return Fail(count.error());
    if (*count > 0) {
      return Fail("the blog is not empty (" + std::to_string(*count) +
                  " articles, tags and pictures): an archive is restored into an empty database");
    }
    for (const auto& tag : blog.at("tags").as_array()) {
      if (auto st = transfer_.RestoreTag(in_, json::serialize(tag)); !st) {
        return Fail(About("tag", tag, st.error()));
      }
      ++summary_.TagsCreated;
    }
    const auto& articles = blog.at("articles").as_array();
    for (const auto& article : articles) {
      if (auto st = transfer_.RestoreArticle(in_, json::serialize(article)); !st) {
        return Fail(About("article", article, st.error()));
      }
      ++summary_.Created;
      if (progress) progress(summary_.Created, static_cast<std::int64_t>(articles.size()));
    }
    // Pictures are only noted here. Their rows are stored together with their bytes, which come in
    // later entries of the archive.
    for (const auto& picture : blog.at("media").as_array()) {
      if (auto st = Expect(picture, nullptr); !st) return st;
    }
    return {};
  }

  // Notes the file a picture's record names (and those of its copies) as one to come. A
  // copy's record is restored with its picture's hash added.
  Status Expect(const json::value& record, const json::string* hash) {
    // Called with a null `hash` for a picture, then by itself once for each of its variants with
    // the picture's hash. The variant's call returns before it looks for variants of its own, so
    // the recursion is one level deep.
    const auto* object = record.if_object();
    const auto* file = object == nullptr ? nullptr : object->if_contains("file");
    const auto* type = object == nullptr ? nullptr : object->if_contains("type");
    if (file == nullptr || !file->is_string() || type == nullptr || !type->is_string()) {
      return Fail(std::string("blog.json: a ") + (hash ? "copy of a picture" : "picture") +
                  " without its \"file\" or \"type\"");
    }
    // A copy, because the parsed record is const and a variant's needs the hash added.
    json::object stored = *object;
    if (hash != nullptr) stored["hash"] = *hash;
    expected_[std::string(file->as_string())] = {std::string(type->as_string()),
                                                 json::serialize(stored), hash != nullptr};
    if (hash != nullptr) return {};
    const auto* own = object->if_contains("hash");
    const auto* variants = object->if_contains("variants");
    // A picture without this member has no copies, which is allowed; its hash is then not checked
    // here.
    if (variants == nullptr) return {};
    if (own == nullptr || !own->is_string() || !variants->is_array()) {
      return Fail("blog.json: a picture's \"hash\" or \"variants\" is not as written");
    }
    for (const auto& variant : variants->as_array()) {
      if (auto st = Expect(variant, &own->as_string()); !st) return st;
    }
    return {};
  }

  // One entry after blog.json: a picture or a copy blog.json names (a copy after its picture).
  Status Picture(platform::tar::Reader& reader, const platform::tar::Entry& entry) {
    // Each entry is struck off once stored, so a second entry of the same name is refused just
    // like an unknown one. The lookup comes before the read, so no bytes are loaded for a file
    // nobody asked for.
    const auto wanted = expected_.find(entry.name);
    if (wanted == expected_.end()) {
      return Fail("not an export of this blog: " + platform::error::Quote(entry.name) +
                  " is no picture blog.json names");
    }
    auto bytes = reader.Read(kMostArchivedPicture);
    if (!bytes) return Fail(bytes.error());
    // The type is judged from the leading bytes, not from the file's name, and must equal the one
    // in the record.
    const auto sniffed =
        platform::sniff::Image(std::string_view(*bytes).substr(0, platform::sniff::kSniffBytes));
    const Expected& expected = wanted->second;
    if (!sniffed || sniffed->media_type != expected.type) {
      return Fail(entry.name + " is not the " + expected.type + " picture blog.json says");
    }
    auto st = expected.copy ? transfer_.RestoreVariant(in_, expected.record, *bytes)
                            : transfer_.RestoreMedia(in_, expected.record, *bytes);
    if (!st) return Fail("blog.json: picture " + entry.name + ": " + st.error().Text());
    if (!expected.copy) ++summary_.PicturesStored;
    // `expected` refers into this element, so it is erased only after its last use.
    expected_.erase(wanted);
    return {};
  }

  Status Finish() {
    // Anything left means the archive ended too early. The map is ordered, so the error names the
    // first missing file by name.
    if (!expected_.empty()) {
      return Fail("the archive lacks " + expected_.begin()->first + ", which blog.json names");
    }
    return transfer_.RestoreSequences(in_);
  }

 private:
  const interfaces::TransferRepository& transfer_;
  const Context& in_;
  Summary& summary_;
  struct Expected {
    std::string type, record;
    bool copy = false;  // a copy of a picture, not a picture
  };
  std::map<std::string, Expected> expected_;  // by file
};

}  // namespace

Result<ExportSummary> Export(const interfaces::ServiceProvider& provider, const Context& ctx,
                             platform::tar::Writer& out, const Progress& progress) {
  const auto& transfer = *provider.GetTransferRepository();
  ExportSummary summary;
  auto st = provider.GetTransactor()->InTransaction(ctx, [&](const Context& in) -> Status {
    // Comes before the first read: the bytes fetched further down must belong to the records
    // listed earlier.
    if (auto st = transfer.Snapshot(in); !st) return st;
    // The brace opened here is closed by media.Close(true), so media must remain the last array.
    std::string blog = "{\"format\":\"" + std::string(kFormat) +
                       "\",\"version\":" + std::to_string(kVersion) + ",\n";
    Records tags(blog, "tags");
    if (auto st = transfer.VisitTags(in, [&](std::string_view j) { tags.Add(j); }); !st) return st;
    summary.Tags = tags.Close(false);
    Records articles(blog, "articles");
    if (auto st = transfer.VisitArticles(in, [&](std::string_view j) { articles.Add(j); }); !st) {
      return st;
    }
    summary.Articles = articles.Close(false);
    Records media(blog, "media");
    // Only hashes and file names are collected. The bytes are fetched later, one picture at a
    // time, so the pictures are not all in memory at once.
    std::vector<Picture> pictures;
    if (auto st = transfer.VisitMedia(
            in,
            [&](std::string_view hash, std::string_view file, std::string_view j) {
              media.Add(j);
              pictures.push_back({std::string(hash), std::string(file)});
            });
        !st) {
      return st;
    }
    media.Close(true);
    if (auto st = out.Add(kBlogJSON, blog); !st) return st;
    blog = std::string();
    for (const auto& picture : pictures) {
      auto bytes = transfer.MediaBytes(in, picture.hash);
      if (!bytes) return Fail(bytes.error());
      if (auto st = out.Add(picture.file, *bytes); !st) return st;
      // Copies directly follow their picture, the order in which the restore stores them.
      if (auto st = transfer.VisitVariantBytes(
              in, picture.hash,
              [&](std::string_view file, std::string_view copy) { return out.Add(file, copy); });
          !st) {
        return st;
      }
      // Counts originals, not copies, so progress ends at pictures.size().
      ++summary.Pictures;
      if (progress) progress(summary.Pictures, static_cast<std::int64_t>(pictures.size()));
    }
    return out.Finish();
  });
  if (!st) return Fail(st.error());
  return summary;
}

Result<Summary> RestoreArchive(const interfaces::ServiceProvider& provider, const Context& ctx,
                               platform::tar::Reader& in, const ImportOptions& options,
                               const Progress& progress) {
  auto first = in.Next();
  if (!first) return Fail(first.error());
  // An archive with no entry at all gets the same answer as one that begins with another file.
  if (!*first || (*first)->name != kBlogJSON) {
    return Fail("not an export of this blog: its first file is not blog.json");
  }
  auto text = in.Read(kMostBlogJSON);
  if (!text) return Fail(text.error());
  // Parsed before the transaction starts, so a file that is no export is refused without touching
  // the database.
  auto blog = ParseBlog(*text);
  if (!blog) return Fail(blog.error());
  text->clear();
  Summary summary;
  auto st = editor::WriteAll(provider, ctx, [&](const Context& tx) -> Result<bool> {
    Restore restore(provider, tx, summary);
    if (auto st = restore.Records(*blog, progress); !st) return Fail(st.error());
    while (true) {
      auto next = in.Next();
      if (!next) return Fail(next.error());
      if (!*next) break;
      if (auto st = restore.Picture(in, **next); !st) return Fail(st.error());
    }
    if (auto st = restore.Finish(); !st) return Fail(st.error());
    // Placed after Finish, so a dry run has tried every record and picture. The counts survive the
    // rollback because `summary` lives outside the callback.
    if (options.dry_run) return Fail(DryRunRollback());
    return true;
  });
  if (!st && st.error() != DryRunRollback()) return Fail(st.error());
  return summary;
}

}  // namespace blog::services::moving
