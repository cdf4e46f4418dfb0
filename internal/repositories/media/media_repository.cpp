#include "internal/repositories/media/media_repository.h"

#include <charconv>

#include "internal/repositories/outcome/outcome.h"

namespace blog::repositories {

using interfaces::MediaDeletion;
using models::MediaEntry;
using models::MediaFile;
using platform::async::Context;
using platform::error::Fail;
using platform::error::Result;
using platform::pg::Arg;

namespace {

// The bytes travel as they are both ways: a binary parameter in, a binary result out (the
// other columns of that result are cast to text, which comes as its bytes in either format).
constexpr std::string_view kAdd =
    "INSERT INTO media (hash, type, size, bytes) VALUES ($1, $2, $3, $4) "
    "ON CONFLICT (hash) DO NOTHING RETURNING hash";
constexpr std::string_view kGetByHash =
    "SELECT hash, type, size::text, bytes, uploaded_at::text FROM media WHERE hash = $1";
// An article uses a file when its text or picture holds the file's address.
constexpr std::string_view kGetAllWithUses =
    "SELECT m.hash, m.type, m.size, m.uploaded_at, a.id::text, a.title FROM media m "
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

class mediaRepository final : public interfaces::MediaRepository {
 public:
  explicit mediaRepository(std::shared_ptr<platform::pg::DB> db) : db(std::move(db)) {}

  Result<bool> Add(const Context& ctx, const MediaFile& file) const override {
    auto rows = db->Query(ctx, kAdd, {file.Hash, file.Type, file.Size, Arg::Bytes(file.Bytes)});
    if (!rows) return Fail(Outcome(rows.error()));
    return rows->RowCount() == 1;
  }

  Result<MediaFile> GetByHash(const Context& ctx, const std::string& hash) const override {
    MediaFile file;
    if (auto st = platform::pg::Row(db->QueryBinary(ctx, kGetByHash, {hash}))
                      .Scan(&file.Hash, &file.Type, &file.Size, &file.Bytes, &file.UploadedAt);
        !st) {
      return Fail(Outcome(st.error()));
    }
    return file;
  }

  Result<std::vector<MediaEntry>> GetAllWithUses(const Context& ctx) const override {
    auto rows = db->Query(ctx, kGetAllWithUses);
    if (!rows) return Fail(Outcome(rows.error()));
    std::vector<MediaEntry> out;
    while (rows->Next()) {
      MediaEntry row;
      std::optional<std::string> id, title;
      if (auto st = rows->Scan(&row.Hash, &row.Type, &row.Size, &row.UploadedAt, &id, &title);
          !st) {
        return Fail(Outcome(st.error()));
      }
      // One row per use; a file's rows come together.
      if (out.empty() || out.back().Hash != row.Hash) out.push_back(std::move(row));
      if (id) {
        models::MediaUse use{.ID = 0, .Title = title.value_or("")};
        std::from_chars(id->data(), id->data() + id->size(), use.ID);
        out.back().UsedBy.push_back(std::move(use));
      }
    }
    if (auto st = rows->Err(); !st) return Fail(Outcome(st.error()));
    return out;
  }

  Result<MediaDeletion> DeleteUnused(const Context& ctx, const std::string& hash) const override {
    bool used = false;
    auto st = db->QueryRow(ctx, kDeleteUnused, {hash}).Scan(&used);
    if (!st) {
      if (st.error() == platform::pg::ErrNoRows) return MediaDeletion::kMissing;
      return Fail(Outcome(st.error()));
    }
    return used ? MediaDeletion::kInUse : MediaDeletion::kDeleted;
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
