/*
 * Stores uploaded pictures, the copies made from them and the share images of other covers, with a
 * picture's hash as the key that ties its rows together. Add puts in the picture itself and
 * AddVariant its copies; Reprocessed replaces the picture's bytes and drops the copies it had, so
 * new copies must be added after it. Single pictures and images are read with their bytes through
 * binary queries, while the list reads leave the bytes out and fold several joined rows into one
 * entry. DeleteUnused decides and removes in one statement.
 */
#include "internal/repositories/media/media_repository.h"

#include <charconv>

#include "internal/repositories/outcome/outcome.h"

namespace blog::repositories {

using interfaces::MediaDeletion;
using models::MediaEntry;
using models::MediaFile;
using models::MediaVariant;
using models::PictureFacts;
using models::ShareImage;
using platform::async::Context;
using platform::error::Fail;
using platform::error::Result;
using platform::error::Status;
using platform::pg::Arg;

namespace {

// The bytes travel as they are both ways: a binary parameter in (Arg::Bytes), a binary
// result out (DB::QueryBinary; the other columns of such a result are cast to text, which
// comes as its bytes in either format). A size of 0 in pixels stands for "not known" (a row
// stored before there was processing): NULL.
constexpr std::string_view kAdd =
    "INSERT INTO media (hash, type, size, bytes, name, width, height, alt, processed) "
    "VALUES ($1, $2, $3, $4, $5, NULLIF($6::integer, 0), NULLIF($7::integer, 0), "
    "$8, $9) ON CONFLICT (hash) DO NOTHING RETURNING hash";
// The key is hash, kind, type and width, without the height: storing a WebP copy 640 wide twice
// leaves one row, with the later height and bytes.
constexpr std::string_view kAddVariant =
    "INSERT INTO media_variant (hash, kind, type, width, height, size, bytes) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7) "
    "ON CONFLICT (hash, kind, type, width) DO UPDATE SET height = EXCLUDED.height, "
    "size = EXCLUDED.size, bytes = EXCLUDED.bytes";
// PostgreSQL runs the DELETE in `gone` although nothing reads it. It takes the share image as well
// as the copies, since it does not look at kind. The hash, name, alt and upload time of the media
// row stay, so after this the hash names the picture but need not be the digest of its present
// bytes.
constexpr std::string_view kReprocessed =
    "WITH gone AS (DELETE FROM media_variant WHERE hash = $1) "
    "UPDATE media SET type = $2, size = $3, bytes = $4, width = $5, height = $6, "
    "processed = $7 WHERE hash = $1 RETURNING hash";
// The coalesce calls undo kAdd's NULLIF: a size that was stored as NULL reads as 0 again.
constexpr std::string_view kGetByHash =
    "SELECT hash, type, size::text, bytes, uploaded_at::text, name, coalesce(width, 0)::text, "
    "coalesce(height, 0)::text, alt, processed::text FROM media WHERE hash = $1";
// The width must match exactly: asking for 700 when the copies are 640 and 1280 wide finds no row,
// not the nearest one.
constexpr std::string_view kGetVariant =
    "SELECT bytes FROM media_variant "
    "WHERE hash = $1 AND kind = $2 AND type = $3 AND width = $4";
// One row per copy; a picture without copies comes once, with an empty kind.
constexpr std::string_view kGetFacts =
    "SELECT m.hash, m.type, coalesce(m.width, 0), coalesce(m.height, 0), m.alt, "
    "coalesce(v.kind, ''), coalesce(v.type, ''), coalesce(v.width, 0), coalesce(v.height, 0) "
    "FROM media m LEFT JOIN media_variant v ON v.hash = m.hash "
    "WHERE m.hash = ANY($1::text[]) ORDER BY m.hash, v.kind, v.type, v.width";
// The comparison is strict: for version 1 it finds rows at 0 and leaves those at 1. The hash
// settles the order of files uploaded at the same moment.
constexpr std::string_view kGetProcessedBefore =
    "SELECT hash FROM media WHERE processed < $1 ORDER BY uploaded_at, hash";
constexpr std::string_view kSetAlt = "UPDATE media SET alt = $2 WHERE hash = $1 RETURNING hash";
// An article uses a file when its text or picture holds the file's address.
constexpr std::string_view kGetAllWithUses =
    "SELECT m.hash, m.type, m.size, m.uploaded_at, m.name, coalesce(m.width, 0), "
    "coalesce(m.height, 0), m.alt, coalesce((SELECT min(v.width) FROM media_variant v "
    "WHERE v.hash = m.hash AND v.kind = 'copy' AND v.type = 'image/webp'), 0), "
    "a.id::text, a.title FROM media m "
    "LEFT JOIN article a ON strpos(a.text, '/media/' || m.hash) > 0 "
    "OR strpos(coalesce(a.image, ''), '/media/' || m.hash) > 0 "
    "ORDER BY m.uploaded_at DESC, m.hash, a.id";
// The decision and the removal see the same snapshot of the articles.
constexpr std::string_view kDeleteUnused =
    "WITH target AS (SELECT m.hash, EXISTS (SELECT 1 FROM article a WHERE "
    "strpos(a.text, '/media/' || m.hash) > 0 OR strpos(coalesce(a.image, ''), '/media/' || "
    "m.hash) > 0) AS used FROM media m WHERE m.hash = $1), "
    "gone AS (DELETE FROM media m USING target t WHERE m.hash = t.hash AND NOT t.used "
    "RETURNING m.hash) SELECT used FROM target";
// A cover has one share image, and a new one replaces it. Only the update names made_at; a first
// insert leaves it to the column's default.
constexpr std::string_view kPutShareImage =
    "INSERT INTO share_image (cover, source_hash, hash, size, bytes) "
    "VALUES ($1, $2, $3, $4, $5) ON CONFLICT (cover) DO UPDATE SET "
    "source_hash = EXCLUDED.source_hash, hash = EXCLUDED.hash, size = EXCLUDED.size, "
    "bytes = EXCLUDED.bytes, made_at = now()";
constexpr std::string_view kGetShareImages =
    "SELECT cover, source_hash, hash FROM share_image WHERE cover = ANY($1::text[])";
// Two covers may have the same image and so the same hash; either row will do, as the hash is that
// of the bytes.
constexpr std::string_view kGetShareImage = "SELECT bytes FROM share_image WHERE hash = $1 LIMIT 1";

// The bytes of the one row a statement of a single bytes column found, read in the binary
// format.
Result<std::string> BytesRow(platform::pg::Row row) {
  std::string bytes;
  if (auto st = row.Scan(&bytes); !st) return Fail(Outcome(st.error()));
  return bytes;
}

class mediaRepository final : public interfaces::MediaRepository {
 public:
  explicit mediaRepository(std::shared_ptr<platform::pg::DB> db) : db(std::move(db)) {}

  // True when the row is new. When the hash is already stored, DO NOTHING returns no row and the
  // result is false: the earlier name, alternative text and processing version stay as they were.
  Result<bool> Add(const Context& ctx, const MediaFile& file) const override {
    auto rows = db->Query(ctx, kAdd,
                          {file.Hash, file.Type, file.Size, Arg::Bytes(file.Bytes), file.Name,
                           file.Width, file.Height, file.Alt, file.Processed});
    if (!rows) return Fail(Outcome(rows.error()));
    return rows->RowCount() == 1;
  }

  Status AddVariant(const Context& ctx, const std::string& hash,
                    const MediaVariant& v) const override {
    // MediaVariant has no size field, so the size column is taken from the bytes themselves.
    auto done = db->Exec(ctx, kAddVariant,
                         {hash, v.Kind, v.Type, v.Width, v.Height,
                          static_cast<std::int64_t>(v.Bytes.size()), Arg::Bytes(v.Bytes)});
    if (!done) return Fail(Outcome(done.error()));
    return {};
  }

  // Call this before AddVariant for the same picture, never after: the statement deletes whatever
  // copies are there.
  Status Reprocessed(const Context& ctx, const MediaFile& file) const override {
    auto rows = db->Query(ctx, kReprocessed,
                          {file.Hash, file.Type, file.Size, Arg::Bytes(file.Bytes), file.Width,
                           file.Height, file.Processed});
    if (!rows) return Fail(Outcome(rows.error()));
    // An UPDATE that matches nothing is no error to the database, so a missing picture is told by
    // the empty RETURNING.
    if (rows->RowCount() == 0) return Fail(interfaces::ErrNotFound());
    return {};
  }

  Result<MediaFile> GetByHash(const Context& ctx, const std::string& hash) const override {
    MediaFile file;
    if (auto st = platform::pg::Row(db->QueryBinary(ctx, kGetByHash, {hash}))
                      .Scan(&file.Hash, &file.Type, &file.Size, &file.Bytes, &file.UploadedAt,
                            &file.Name, &file.Width, &file.Height, &file.Alt, &file.Processed);
        !st) {
      return Fail(Outcome(st.error()));
    }
    return file;
  }

  Result<std::string> GetVariant(const Context& ctx, const std::string& hash, std::string_view kind,
                                 std::string_view type, std::int64_t width) const override {
    return BytesRow(
        platform::pg::Row(db->QueryBinary(ctx, kGetVariant, {hash, kind, type, width})));
  }

  // The result is ordered by hash, not as asked. A hash with no picture is left out and one given
  // twice comes once, so callers must match entries by Hash, not by position.
  Result<std::vector<PictureFacts>> GetFacts(
      const Context& ctx, const std::vector<std::string>& hashes) const override {
    if (hashes.empty()) return std::vector<PictureFacts>{};
    auto rows = db->Query(ctx, kGetFacts, {platform::pg::TextArray(hashes)});
    if (!rows) return Fail(Outcome(rows.error()));
    std::vector<PictureFacts> out;
    // A picture with two copies and a share image comes as three rows: the first opens its entry,
    // the other two find the same hash at the back and only add to it. This rests on the
    // statement's ORDER BY m.hash.
    while (rows->Next()) {
      PictureFacts row;
      std::string kind;
      PictureFacts::Copy copy;
      if (auto st = rows->Scan(&row.Hash, &row.Type, &row.Width, &row.Height, &row.Alt, &kind,
                               &copy.Type, &copy.Width, &copy.Height);
          !st) {
        return Fail(Outcome(st.error()));
      }
      // A picture's rows come together.
      if (out.empty() || out.back().Hash != row.Hash) out.push_back(std::move(row));
      // The empty kind of a picture without copies matches neither test, so its entry stays with
      // no copies and Share false.
      if (kind == "copy") out.back().Copies.push_back(std::move(copy));
      if (kind == "share") out.back().Share = true;
    }
    // The loop also ends when reading fails; without this check a list cut short would pass for a
    // whole one.
    if (auto st = rows->Err(); !st) return Fail(Outcome(st.error()));
    return out;
  }

  Result<std::vector<std::string>> GetProcessedBefore(const Context& ctx,
                                                      std::int64_t version) const override {
    auto rows = db->Query(ctx, kGetProcessedBefore, {version});
    if (!rows) return Fail(Outcome(rows.error()));
    std::vector<std::string> out;
    while (rows->Next()) {
      if (auto st = rows->Scan(&out.emplace_back()); !st) return Fail(Outcome(st.error()));
    }
    if (auto st = rows->Err(); !st) return Fail(Outcome(st.error()));
    return out;
  }

  // False means that no picture has this hash. Setting the text it already has still updates the
  // row and gives true.
  Result<bool> SetAlt(const Context& ctx, const std::string& hash,
                      const std::string& alt) const override {
    auto rows = db->Query(ctx, kSetAlt, {hash, alt});
    if (!rows) return Fail(Outcome(rows.error()));
    return rows->RowCount() == 1;
  }

  Result<std::vector<MediaEntry>> GetAllWithUses(const Context& ctx) const override {
    auto rows = db->Query(ctx, kGetAllWithUses);
    if (!rows) return Fail(Outcome(rows.error()));
    std::vector<MediaEntry> out;
    while (rows->Next()) {
      MediaEntry row;
      // Both are NULL for a file that no article uses, which the LEFT JOIN still returns.
      std::optional<std::string> id, title;
      if (auto st = rows->Scan(&row.Hash, &row.Type, &row.Size, &row.UploadedAt, &row.Name,
                               &row.Width, &row.Height, &row.Alt, &row.ThumbWidth, &id, &title);
          !st) {
        return Fail(Outcome(st.error()));
      }
      // One row per use; a file's rows come together.
      if (out.empty() || out.back().Hash != row.Hash) out.push_back(std::move(row));
      // A file used by articles 3 and 9 comes as two rows and ends as one entry with UsedBy 3, 9;
      // an unused file keeps an empty UsedBy.
      if (id) {
        models::MediaUse use{.ID = 0, .Title = title.value_or("")};
        std::from_chars(id->data(), id->data() + id->size(), use.ID);
        out.back().UsedBy.push_back(std::move(use));
      }
    }
    if (auto st = rows->Err(); !st) return Fail(Outcome(st.error()));
    return out;
  }

  // The final SELECT reads `target`, not `gone`, so it tells three cases apart: no row when the
  // hash is unknown, true when an article holds the address and the file stays, false when the
  // file was removed.
  Result<MediaDeletion> DeleteUnused(const Context& ctx, const std::string& hash) const override {
    bool used = false;
    auto st = db->QueryRow(ctx, kDeleteUnused, {hash}).Scan(&used);
    if (!st) {
      // Tested before Outcome, because here a missing row is an answer and not a failure.
      if (st.error() == platform::pg::ErrNoRows) return MediaDeletion::kMissing;
      return Fail(Outcome(st.error()));
    }
    return used ? MediaDeletion::kInUse : MediaDeletion::kDeleted;
  }

  Status PutShareImage(const Context& ctx, const ShareImage& image) const override {
    auto done = db->Exec(ctx, kPutShareImage,
                         {image.Cover, image.SourceHash, image.Hash,
                          static_cast<std::int64_t>(image.Bytes.size()), Arg::Bytes(image.Bytes)});
    if (!done) return Fail(Outcome(done.error()));
    return {};
  }

  // Fills the cover and the two hashes only; Bytes stays empty and is fetched by GetShareImage.
  // Covers without a share image are left out, and the order is not fixed.
  Result<std::vector<ShareImage>> GetShareImages(
      const Context& ctx, const std::vector<std::string>& covers) const override {
    if (covers.empty()) return std::vector<ShareImage>{};
    auto rows = db->Query(ctx, kGetShareImages, {platform::pg::TextArray(covers)});
    if (!rows) return Fail(Outcome(rows.error()));
    std::vector<ShareImage> out;
    while (rows->Next()) {
      // The reference is used only until the next emplace_back, which may move the elements.
      ShareImage& image = out.emplace_back();
      if (auto st = rows->Scan(&image.Cover, &image.SourceHash, &image.Hash); !st) {
        return Fail(Outcome(st.error()));
      }
    }
    if (auto st = rows->Err(); !st) return Fail(Outcome(st.error()));
    return out;
  }

  Result<std::string> GetShareImage(const Context& ctx, const std::string& hash) const override {
    return BytesRow(platform::pg::Row(db->QueryBinary(ctx, kGetShareImage, {hash})));
  }

 private:
  std::shared_ptr<platform::pg::DB> db;
};

}  // namespace

std::shared_ptr<interfaces::MediaRepository> NewMediaRepository(
    std::shared_ptr<platform::pg::DB> db) {
  return std::make_shared<mediaRepository>(std::move(db));
}

}  // namespace blog::repositories
