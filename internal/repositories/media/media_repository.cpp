/*
 * Stores media files in PostgreSQL under their hash and tells which articles use them. A file's
 * bytes go through ToHex on the way in and FromHex on the way out, while the other columns are
 * scanned directly. Use is not stored anywhere: the listing and the removal both work it out by
 * searching the articles for '/media/' and the hash, so the two queries must keep the same
 * condition. Client errors are translated by Outcome.
 */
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

namespace {

// Parameters travel as text, so the bytes go as hex and come back as hex: a text parameter
// cannot hold a NUL byte, and hex does not depend on the server's bytea_output.
constexpr std::string_view kAdd =
    "INSERT INTO media (hash, type, size, bytes) VALUES ($1, $2, $3, decode($4, 'hex')) "
    "ON CONFLICT (hash) DO NOTHING RETURNING hash";
constexpr std::string_view kGetByHash =
    "SELECT hash, type, size, encode(bytes, 'hex'), uploaded_at FROM media WHERE hash = $1";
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

// Two lower-case digits a byte, the high half first: the byte 0x4a becomes "4a". Empty input gives
// an empty string.
std::string ToHex(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.resize(2 * bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Plain char may be signed; without the cast a byte from 0x80 up could turn into a negative
    // index into kHex.
    const auto byte = static_cast<unsigned char>(bytes[i]);
    out[2 * i] = kHex[byte >> 4];
    out[2 * i + 1] = kHex[byte & 0x0f];
  }
  return out;
}

// The value 0 to 15 of a digit in either case, or -1 for any other character, which FromHex takes
// as its sign to fail.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The reverse of ToHex: "4a" gives 4 * 16 + 10 = 74. An odd length is refused first, so the loop
// can read two characters for each output byte without passing the end.
Result<std::string> FromHex(std::string_view hex) {
  if (hex.size() % 2 != 0) return Fail("media bytes: odd hex length");
  std::string out;
  out.resize(hex.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int hi = HexDigit(hex[2 * i]), lo = HexDigit(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return Fail("media bytes: not hex");
    out[i] = static_cast<char>(hi * 16 + lo);
  }
  return out;
}

class mediaRepository final : public interfaces::MediaRepository {
 public:
  explicit mediaRepository(std::shared_ptr<platform::pg::DB> db) : db(std::move(db)) {}

  Result<bool> Add(const Context& ctx, const MediaFile& file) const override {
    auto rows = db->Query(ctx, kAdd, {file.Hash, file.Type, file.Size, ToHex(file.Bytes)});
    if (!rows) return Fail(Outcome(rows.error()));
    // ON CONFLICT DO NOTHING returns no row when the hash is already stored, so the count is 1 for
    // a new file and 0 for a known one. The second case is false, not an error, and the stored row
    // stays as it was.
    return rows->RowCount() == 1;
  }

  Result<MediaFile> GetByHash(const Context& ctx, const std::string& hash) const override {
    MediaFile file;
    std::string hex;
    if (auto st = db->QueryRow(ctx, kGetByHash, {hash})
                      .Scan(&file.Hash, &file.Type, &file.Size, &hex, &file.UploadedAt);
        !st) {
      return Fail(Outcome(st.error()));
    }
    auto bytes = FromHex(hex);
    if (!bytes) return Fail(bytes.error());
    file.Bytes = std::move(*bytes);
    return file;
  }

  Result<std::vector<MediaEntry>> GetAllWithUses(const Context& ctx) const override {
    auto rows = db->Query(ctx, kGetAllWithUses);
    if (!rows) return Fail(Outcome(rows.error()));
    std::vector<MediaEntry> out;
    while (rows->Next()) {
      MediaEntry row;
      // The LEFT JOIN keeps files that no article uses and gives them one row with a null id and
      // title, hence the optionals. For such a row the entry is added and UsedBy stays empty. A
      // file used by two articles comes as two rows and becomes one entry with two uses.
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
    // The loop also ends when reading breaks off, so the error is checked before the list is
    // returned as complete.
    if (auto st = rows->Err(); !st) return Fail(Outcome(st.error()));
    return out;
  }

  // One statement decides and deletes. PostgreSQL runs the DELETE in "gone" even though the final
  // SELECT does not read it. The row that comes back holds the decision: true means an article
  // uses the file and it was kept, false means it was free to go.
  Result<MediaDeletion> DeleteUnused(const Context& ctx, const std::string& hash) const override {
    bool used = false;
    auto st = db->QueryRow(ctx, kDeleteUnused, {hash}).Scan(&used);
    if (!st) {
      // No row means the hash is not in the table. This is checked before Outcome, which would
      // turn it into ErrNotFound instead of the kMissing answer.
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
