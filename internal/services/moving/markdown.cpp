/*
 * Imports a folder of Markdown files with front matter. ImportMarkdown lists the files before the
 * transaction starts, then gives WriteEntries a source that reads them one by one through Files
 * and passes each finished entry to the sink before opening the next. The small helpers look up
 * front matter fields that different site generators name or nest differently. A file whose
 * content cannot be used is only listed as skipped, whereas a failed listing or an error from the
 * sink ends the import.
 */
#include "internal/services/moving/markdown.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "internal/services/moving/references.h"
#include "platform/frontmatter/frontmatter.h"
#include "platform/validate/utf8.h"

namespace blog::services::moving {

using platform::async::Context;
using platform::error::Fail;
using platform::error::Result;
using platform::error::Status;
using platform::frontmatter::Table;
using platform::frontmatter::Value;

namespace {

namespace fs = std::filesystem;

// The largest Markdown file read, in bytes. The skip message in EntryOf names the same limit in
// words, so the two change together.
constexpr std::size_t kMostFile = 16 << 20;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// "YYYY-MM-DD" at the start of `text`.
bool StartsWithDate(std::string_view text) {
  // The length is tested first, which keeps the indexes in range. Only the shape is checked:
  // "2021-99-99" passes, and it is left to the time parser to judge the numbers.
  return text.size() >= 10 && IsDigit(text[0]) && IsDigit(text[1]) && IsDigit(text[2]) &&
         IsDigit(text[3]) && text[4] == '-' && IsDigit(text[5]) && IsDigit(text[6]) &&
         text[7] == '-' && IsDigit(text[8]) && IsDigit(text[9]);
}

Result<std::vector<fs::path>> MarkdownFiles(const fs::path& root) {
  std::vector<fs::path> files;
  std::error_code ec;
  fs::recursive_directory_iterator it(root, ec), end;
  if (ec) return Fail(root.string() + ": " + ec.message());
  for (; it != end; it.increment(ec)) {
    if (ec) return Fail(root.string() + ": " + ec.message());
    const fs::path& path = it->path();
    const std::string name = path.filename().string();
    // Folders such as ".git" are not entered. The recursion has to be called off before the
    // iterator moves on.
    if (it->is_directory(ec) && name.starts_with(".")) {
      it.disable_recursion_pending();
      continue;
    }
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if ((ext == ".md" || ext == ".markdown") && !it->is_directory(ec)) {
      // Kept relative to the root, because this path becomes the entry's label and origin: the
      // whole folder can move without its articles being taken for new ones.
      files.push_back(path.lexically_relative(root));
    }
  }
  // Directory order is unspecified. Sorting makes each run take the files in the same order, which
  // also decides which of two equal addresses gets the "-2".
  std::sort(files.begin(), files.end());
  return files;
}

// The pointer leads into `fields` and is valid only as long as that table; it is null when the
// field is absent.
const Value* FieldOf(const Table& fields, std::string_view name) {
  const auto it = fields.find(name);
  return it == fields.end() ? nullptr : &it->second;
}

std::string TextOf(const Table& fields, std::string_view name) {
  const Value* value = FieldOf(fields, name);
  return value == nullptr ? std::string() : value->Text();
}

// A list field, at the top or in a table of it (Zola's [taxonomies]).
std::vector<std::string> ListOf(const Table& fields, std::string_view name,
                                std::string_view table) {
  // A field at the top wins, even an empty one: the nested table is then not looked at.
  if (const Value* value = FieldOf(fields, name)) return value->Texts();
  if (const Value* outer = FieldOf(fields, table)) {
    if (const Value* inner = outer->Field(name)) return inner->Texts();
  }
  return {};
}

// Looks for "image" and then "cover", each either a text or a table with an "image" of its own,
// and after them the same names under "extra". So a "cover" table with image "a.png" gives
// "a.png".
std::optional<std::string> PictureOf(const Table& fields) {
  for (const char* name : {"image", "cover"}) {
    if (const Value* value = FieldOf(fields, name)) {
      if (value->IsText() && !value->Text().empty()) return value->Text();
      if (const Value* inner = value->Field("image"); inner != nullptr && inner->IsText()) {
        return inner->Text();
      }
    }
  }
  if (const Value* extra = FieldOf(fields, "extra")) {
    for (const char* name : {"image", "cover"}) {
      if (const Value* inner = extra->Field(name); inner != nullptr && inner->IsText()) {
        return inner->Text();
      }
    }
  }
  return std::nullopt;
}

// A text in neither this list nor that of IsFalse, the empty text of a missing field included, is
// neither true nor false.
bool IsTrue(std::string_view text) {
  return text == "true" || text == "yes" || text == "on";
}
bool IsFalse(std::string_view text) {
  return text == "false" || text == "no" || text == "off";
}

// The slug a file's place gives: a page bundle's folder, else its name without a Jekyll
// date.
std::string SlugOfPath(const fs::path& relative) {
  std::string stem = relative.stem().string();
  // "posts/trip/index.md" gives "trip", while an "index.md" directly in the root has no folder to
  // take a name from and stays "index".
  if (stem == "index" && relative.has_parent_path()) {
    return relative.parent_path().filename().string();
  }
  // "2021-03-05-hello" gives "hello". A name that is only a date, or a date and a hyphen, is kept
  // whole, as nothing would be left of it.
  if (StartsWithDate(stem) && stem.size() > 11 && stem[10] == '-') return stem.substr(11);
  return stem;
}

platform::time::Time ModificationTime(const fs::path& file) {
  std::error_code ec;
  const auto written = fs::last_write_time(file, ec);
  if (ec) return platform::time::Now();
  const auto since = std::chrono::file_clock::to_sys(written);
  return {std::chrono::time_point_cast<std::chrono::microseconds>(since), 0};
}

// Makes entries out of files under one root. The summary is shared with the writer, so skipped
// files and written articles are reported together.
class Files {
 public:
  Files(fs::path root, Summary& summary) : root_(std::move(root)), summary_(summary) {}

  // The entry for one file, or nothing when it is skipped (listed or counted).
  std::optional<Entry> EntryOf(const fs::path& relative) {
    const std::string label = relative.generic_string();
    if (relative.filename() == "_index.md") {
      ++summary_.SkippedKinds["страницы разделов (_index.md)"];
      return std::nullopt;
    }
    const fs::path path = root_ / relative;
    std::ifstream in(path, std::ios::binary);
    // One byte over the limit, so that a file of exactly 16 MiB can be told from a larger one.
    std::string text(kMostFile + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (!in.eof() && text.size() > kMostFile) return Skip(label, "файл больше 16 МиБ");
    if (!platform::validate::ValidUTF8(text)) return Skip(label, "текст не в UTF-8");
    auto doc = platform::frontmatter::Parse(text);
    if (!doc) return Skip(label, doc.error().Text());
    const Table& f = doc->fields;
    Entry entry;
    // Importing the same path again updates its article; a renamed file counts as a new one.
    entry.Origin = "markdown:" + label;
    entry.Label = label;
    entry.Article.Title = TextOf(f, "title");
    if (entry.Article.Title.empty()) entry.Article.Title = relative.stem().string();
    if (const std::string date = TextOf(f, "date"); !date.empty()) {
      auto parsed = FrontMatterDate(date);
      // A date that is given but unreadable skips the file instead of falling back to the file's
      // name or modification time.
      if (!parsed) return Skip(label, "дата " + platform::error::Quote(date) + " не читается");
      entry.Article.PublishTime = *parsed;
    } else if (auto named = FrontMatterDate(relative.stem().string().substr(0, 10));
               named && StartsWithDate(relative.stem().string())) {
      // "2021-03-05-hello.md" is published at midnight UTC on 5 March 2021.
      entry.Article.PublishTime = *named;
    } else {
      // The last resort, and one that moves when the file is saved again: the next import then
      // sees a new publish time and updates the article.
      entry.Article.PublishTime = ModificationTime(path);
    }
    // Published unless the front matter says otherwise, so a file with neither field becomes
    // active.
    entry.Article.IsActive = !IsTrue(TextOf(f, "draft")) && !IsFalse(TextOf(f, "published"));
    const std::string summary = TextOf(f, "summary"), description = TextOf(f, "description");
    if (!summary.empty() || !description.empty()) {
      entry.Article.PreviewText = summary.empty() ? description : summary;
    }
    if (!description.empty()) entry.Article.MetaDescription = description;
    entry.Article.Image = PictureOf(f);
    const std::string slug = TextOf(f, "slug");
    entry.Slug =
        AddressFor(slug.empty() ? SlugOfPath(relative) : slug, entry.Article.Title, "post");
    // Only the body is moved out of `doc`; `f` still refers to its fields, which are read again
    // below.
    entry.Body = {models::SourceFormat::kMarkdown, std::move(doc->body)};
    for (const char* kind : {"categories", "tags"}) {
      // Categories become tags too. A name is used as its own slug, and TagIDs later merges those
      // that lead to one address.
      for (auto& name : ListOf(f, kind, "taxonomies")) entry.Tags.push_back({name, name});
    }
    entry.Find = FolderFinder(root_.string(), path.parent_path().string());
    return entry;
  }

 private:
  std::optional<Entry> Skip(const std::string& label, const std::string& why) {
    summary_.Skipped.push_back(label + ": " + why);
    return std::nullopt;
  }

  fs::path root_;
  Summary& summary_;
};

}  // namespace

// Brings the date forms of front matter to RFC 3339 by position: the date in 0 to 9, the separator
// at 10, the seconds from 16, the zone from 19. "2021-03-05 13:30 +0300" becomes
// "2021-03-05T13:30:00+03:00".
std::optional<platform::time::Time> FrontMatterDate(std::string_view text) {
  if (!StartsWithDate(text)) return std::nullopt;
  std::string rfc(text);
  // Also makes sure that there is a character at index 10 for the next step.
  if (rfc.size() == 10) rfc += "T00:00:00";
  if (rfc[10] == ' ') rfc[10] = 'T';
  // "2021-03-05T13:30" has no seconds.
  if (rfc.size() == 16 ||
      (rfc.size() > 16 && (rfc[16] == ' ' || rfc[16] == '+' || rfc[16] == '-' || rfc[16] == 'Z'))) {
    rfc.insert(16, ":00");
  }
  // Jekyll's " +0300" after the time.
  if (const auto blank = rfc.find(' ', 19); blank != std::string::npos) {
    std::string zone = rfc.substr(blank + 1);
    rfc.resize(blank);
    if (zone.size() == 5 && (zone[0] == '+' || zone[0] == '-')) zone.insert(3, ":");
    rfc += zone;
  }
  // The search starts behind the seconds, so the hyphens of the date are not taken for a zone. A
  // time without a zone is read as UTC.
  const bool zoned = rfc.size() > 19 && (rfc.back() == 'Z' || rfc.back() == 'z' ||
                                         rfc.find_first_of("+-", 19) != std::string::npos);
  if (!zoned) rfc += "Z";
  auto parsed = platform::time::ParseRFC3339(rfc);
  if (!parsed) return std::nullopt;
  return *parsed;
}

Result<Summary> ImportMarkdown(const interfaces::ServiceProvider& provider, const Context& ctx,
                               const std::string& dir, const ImportOptions& options,
                               const Progress& progress) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return Fail(dir + ": not a folder");
  const fs::path root = fs::canonical(dir, ec);
  if (ec) return Fail(dir + ": " + ec.message());
  // Listed up front, so a folder that cannot be opened fails before anything is written, and the
  // number of files serves as the total.
  auto files = MarkdownFiles(root);
  if (!files) return Fail(files.error());
  Summary summary;
  auto st = WriteEntries(
      provider, ctx,
      [&](const EntrySink& sink) -> Status {
        Files reader(root, summary);
        for (const auto& relative : *files) {
          auto entry = reader.EntryOf(relative);
          // A skipped file never reaches the sink, so progress can end below the total: with 2 of
          // 10 files skipped, it stops at 8 of 10.
          if (!entry) continue;
          if (auto st = sink(std::move(*entry)); !st) return st;
        }
        return {};
      },
      options, static_cast<std::int64_t>(files->size()), progress, summary);
  if (!st) return Fail(st.error());
  return summary;
}

}  // namespace blog::services::moving
