/*
 * Exports the blog's content as JSON records and restores it from them. PostgreSQL builds each
 * record in SQL and takes it apart again with json_to_record, so the key names in the export and
 * restore statements must stay in step. For one consistent export, Snapshot comes first in a
 * transaction and the visits run with that transaction's context. A restore puts tags before the
 * articles that link to them, media before their variants, and RestoreSequences last. Picture
 * bytes travel apart from the records, as hex between server and client.
 */
#include "internal/repositories/transfer/transfer_repository.h"

#include "internal/repositories/outcome/outcome.h"
#include "platform/digest/sha256.h"

namespace blog::repositories {

using platform::async::Context;
using platform::error::Fail;
using platform::error::Result;
using platform::error::Status;

namespace {

// A timestamptz as the export writes it: UTC, always with microseconds, NULL kept.
std::string Utc(std::string_view column) {
  // to_char gives NULL for NULL, which becomes a JSON null. Half past noon on 1 March 2024 UTC
  // reads 2024-03-01T12:30:00.000000Z.
  return "to_char(" + std::string(column) +
         " AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.US\"Z\"')";
}

// The rows a visit of tags or articles fetches at a time.
constexpr std::int64_t kVisitBatch = 256;
// These strings are built at program start in the order they are written, so one that uses
// another, as kVisitMedia uses kVariantFile, must stand below it.
const std::string kFetchBatch =
    "FETCH FORWARD " + std::to_string(kVisitBatch) + " FROM transfer_visit";

// PostgreSQL accepts a new isolation level only before the transaction's first query. Repeatable
// read makes all later reads see the same data, and read only makes it refuse writes to the
// tables.
const std::string kSnapshot = "SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY";
// json_agg over no rows gives NULL, so coalesce turns it into an empty array. The fixed orders
// make equal content give equal records.
const std::string kVisitTags =
    "SELECT json_build_object('id', t.id, 'url', t.url, 'name', t.tag, 'old_urls', "
    "coalesce((SELECT json_agg(o.url ORDER BY o.url) FROM tag_old_url o WHERE o.tag_id = t.id), "
    "'[]'))::text FROM tag t ORDER BY t.id";
// The source is null when the article has no article_source row. Tags are written as ids, which is
// why a restore keeps the tags' own ids. Revisions go oldest first and without ids; their place in
// the array carries the order.
const std::string kVisitArticles =
    "SELECT json_build_object('id', a.id, 'url', a.url, 'title', a.title, 'publish_time', " +
    Utc("a.publish_time") + ", 'is_active', a.is_active, 'scheduled', a.scheduled, " +
    "'first_public_at', " + Utc("a.first_public_at") + ", 'updated_at', " + Utc("a.updated_at") +
    ", 'preview_text', a.preview_text, 'image', a.image, 'meta_keywords', a.meta_keywords, "
    "'meta_description', a.meta_desc, 'text', a.text, 'source', (SELECT json_build_object("
    "'format', s.format, 'text', s.source, 'saved_at', " +
    Utc("s.saved_at") +
    ") FROM article_source s WHERE s.article_id = a.id), 'tags', coalesce((SELECT "
    "json_agg(l.tag_id ORDER BY l.tag_id) FROM article_tag l WHERE l.article_id = a.id), "
    "'[]'), 'revisions', coalesce((SELECT json_agg(json_build_object('title', r.title, "
    "'format', r.format, 'source', r.source, 'saved_at', " +
    Utc("r.saved_at") +
    ") ORDER BY r.id) FROM article_revision r WHERE r.article_id = a.id), '[]'), 'origins', "
    "coalesce((SELECT json_agg(json_build_object('origin', o.origin, 'imported_at', " +
    Utc("o.imported_at") +
    ") ORDER BY o.origin) FROM article_origin o WHERE o.article_id = a.id), '[]'), 'old_urls', "
    "coalesce((SELECT json_agg(u.url ORDER BY u.url) FROM article_old_url u WHERE u.article_id = "
    "a.id), '[]'))::text FROM article a ORDER BY a.id";
// The extension of the picture format `type` names, as the /media addresses spell it.
std::string Extension(std::string_view type) {
  return "CASE " + std::string(type) +
         " WHEN 'image/png' THEN '.png' WHEN 'image/jpeg' THEN '.jpg' WHEN 'image/gif' THEN "
         "'.gif' WHEN 'image/webp' THEN '.webp' WHEN 'image/avif' THEN '.avif' ELSE '' END";
}
// A copy's file in the archive, named as its address: media/<hash>-<width>.<ext> or
// media/<hash>-share.jpg.
const std::string kVariantFile =
    "'media/' || v.hash || CASE v.kind WHEN 'share' THEN '-share' "
    "ELSE '-' || v.width END || " +
    Extension("v.type");
// The inner query works out the file name once, for both the column and the JSON. The records
// describe pictures and their copies but hold no bytes; MediaBytes and VisitVariantBytes fetch
// those by hash.
const std::string kVisitMedia =
    "SELECT hash, file, json_build_object('hash', hash, 'type', type, 'file', file, "
    "'uploaded_at', " +
    Utc("uploaded_at") +
    ", 'name', name, 'width', width, 'height', height, 'alt', alt, 'processed', processed, "
    "'variants', coalesce((SELECT json_agg(json_build_object('kind', v.kind, 'type', v.type, "
    "'width', v.width, 'height', v.height, 'file', " +
    kVariantFile +
    ") ORDER BY v.kind, v.type, v.width) FROM media_variant v WHERE v.hash = m.hash), "
    "'[]'))::text FROM (SELECT hash, type, uploaded_at, name, width, height, alt, processed, "
    "'media/' || hash || " +
    Extension("type") + " AS file FROM media) m ORDER BY hash";
constexpr std::string_view kMediaBytes = "SELECT encode(bytes, 'hex') FROM media WHERE hash = $1";
// The same name expression and the same order as the variants array in kVisitMedia, so each set of
// bytes can be matched with its entry.
const std::string kVariantBytes = "SELECT " + kVariantFile +
                                  ", encode(v.bytes, 'hex') FROM media_variant v WHERE v.hash = "
                                  "$1 ORDER BY v.kind, v.type, v.width";
constexpr std::string_view kCountContent =
    "SELECT (SELECT count(*) FROM article) + (SELECT count(*) FROM tag) + (SELECT count(*) FROM "
    "media)";
// The id is inserted as given, so links in the article records still point to the right tag. It
// does not advance the table's sequence; RestoreSequences makes up for that.
constexpr std::string_view kRestoreTag =
    "INSERT INTO tag (id,url,tag) SELECT x.id, x.url, x.name FROM json_to_record($1::json) AS "
    "x(id bigint, url text, name text)";
// The operator #>> with an empty path takes the string out of its JSON quotes, which a plain cast
// to text would keep. A record without the old_urls key counts as one with an empty list.
constexpr std::string_view kRestoreTagOldURLs =
    "INSERT INTO tag_old_url (url,tag_id) SELECT u #>> '{}', ($1::json->>'id')::bigint FROM "
    "json_array_elements(coalesce($1::json->'old_urls', '[]')) AS u";
constexpr std::string_view kRestoreArticle =
    "INSERT INTO article (id,url,publish_time,title,image,text,preview_text,meta_keywords,"
    "meta_desc,is_active,updated_at,scheduled,first_public_at) SELECT x.id, x.url, "
    "x.publish_time, x.title, x.image, x.text, x.preview_text, x.meta_keywords, "
    "x.meta_description, x.is_active, x.updated_at, x.scheduled, x.first_public_at FROM "
    "json_to_record($1::json) AS x(id bigint, url text, publish_time timestamptz, title text, "
    "image text, text text, preview_text text, meta_keywords text, meta_description text, "
    "is_active boolean, updated_at timestamptz, scheduled boolean, first_public_at timestamptz)";
// json_to_recordset needs an array, so an object is wrapped in one. A null or absent source takes
// the ELSE branch and inserts no row.
constexpr std::string_view kRestoreSource =
    "INSERT INTO article_source (article_id,format,source,saved_at) SELECT ($1::json->>'id')"
    "::bigint, x.format, x.text, x.saved_at FROM json_to_recordset(CASE WHEN "
    "json_typeof($1::json->'source') = 'object' THEN json_build_array($1::json->'source') ELSE "
    "'[]' END) AS x(format text, text text, saved_at timestamptz)";
constexpr std::string_view kRestoreLinks =
    "INSERT INTO article_tag (article_id,tag_id) SELECT ($1::json->>'id')::bigint, "
    "t::text::bigint FROM json_array_elements($1::json->'tags') AS t";
// New ids are handed out in array order, because List and Prune of the revision repository take
// the highest id as the newest. Sorting by the ordinality column keeps that order explicit.
constexpr std::string_view kRestoreRevisions =
    "INSERT INTO article_revision (article_id,title,format,source,saved_at) SELECT "
    "($1::json->>'id')::bigint, x.title, x.format, x.source, x.saved_at FROM ROWS FROM "
    "(json_to_recordset($1::json->'revisions') AS (title text, format text, source text, "
    "saved_at timestamptz)) WITH ORDINALITY AS x(title, format, source, saved_at, n) ORDER BY x.n";
// Unlike kPutOrigin, this has no ON CONFLICT and keeps the recorded import time, so an origin that
// is already present makes the restore fail.
constexpr std::string_view kRestoreOrigins =
    "INSERT INTO article_origin (origin,article_id,imported_at) SELECT x.origin, "
    "($1::json->>'id')::bigint, x.imported_at FROM json_to_recordset($1::json->'origins') AS "
    "x(origin text, imported_at timestamptz)";
constexpr std::string_view kRestoreArticleOldURLs =
    "INSERT INTO article_old_url (url,article_id) SELECT u #>> '{}', ($1::json->>'id')::bigint "
    "FROM json_array_elements(coalesce($1::json->'old_urls', '[]')) AS u";
// The size is taken from the decoded bytes, not from the record. Keys not named in the column
// list, such as file and variants, are ignored.
constexpr std::string_view kRestoreMedia =
    "INSERT INTO media (hash,type,size,bytes,uploaded_at,name,width,height,alt,processed) SELECT "
    "x.hash, x.type, octet_length(decode($2, 'hex')), decode($2, 'hex'), x.uploaded_at, "
    "coalesce(x.name, ''), x.width, x.height, coalesce(x.alt, ''), coalesce(x.processed, 0) FROM "
    "json_to_record($1::json) AS x(hash text, type text, uploaded_at timestamptz, name text, "
    "width integer, height integer, alt text, processed smallint)";
// The variant entries written by kVisitMedia carry no hash, so the record passed here needs it
// added to them.
constexpr std::string_view kRestoreVariant =
    "INSERT INTO media_variant (hash,kind,type,width,height,size,bytes) SELECT x.hash, x.kind, "
    "x.type, x.width, x.height, octet_length(decode($2, 'hex')), decode($2, 'hex') FROM "
    "json_to_record($1::json) AS x(hash text, kind text, type text, width integer, height "
    "integer)";
// The third argument, false, makes the next id exactly the value set: with a highest id of 41 the
// next article gets 42, and with an empty table 1. Run earlier, it would miss the ids restored
// after it.
constexpr std::string_view kRestoreSequences =
    "SELECT setval(pg_get_serial_sequence('article', 'id'), (SELECT coalesce(max(id), 0) + 1 "
    "FROM article), false), setval(pg_get_serial_sequence('tag', 'id'), (SELECT "
    "coalesce(max(id), 0) + 1 FROM tag), false)";

// Undoes PostgreSQL's encode(..., 'hex'), which writes small letters; capitals are refused. Empty
// input gives an empty string.
Result<std::string> FromHex(std::string_view hex) {
  auto value = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  if (hex.size() % 2 != 0) return Fail("media bytes: odd hex length");
  std::string out(hex.size() / 2, '\0');
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int hi = value(hex[2 * i]), lo = value(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return Fail("media bytes: not hex");
    // Two digits make one byte: "4a" gives 4 * 16 + 10 = 74.
    out[i] = static_cast<char>(hi * 16 + lo);
  }
  return out;
}

constexpr std::string_view kFindOrigin = "SELECT article_id FROM article_origin WHERE origin = $1";
constexpr std::string_view kPutOrigin =
    "INSERT INTO article_origin (origin,article_id) VALUES ($1,$2) ON CONFLICT (origin) DO UPDATE "
    "SET article_id = EXCLUDED.article_id, imported_at = now()";

class transferRepository final : public interfaces::TransferRepository {
 public:
  explicit transferRepository(std::shared_ptr<platform::pg::DB> db) : db_(std::move(db)) {}

  Result<std::optional<std::int64_t>> FindOrigin(const Context& ctx,
                                                 const std::string& origin) const override {
    std::int64_t id = 0;
    auto st = db_->QueryRow(ctx, kFindOrigin, {origin}).Scan(&id);
    if (st) return id;
    const auto outcome = Outcome(st.error());
    // An unknown origin is an empty result; any other failure is passed on as an error.
    if (outcome == interfaces::ErrNotFound()) return std::nullopt;
    return Fail(outcome);
  }

  // An origin already recorded is pointed at the given article and its import time renewed, so
  // repeating the call adds no second row.
  Status PutOrigin(const Context& ctx, const std::string& origin,
                   std::int64_t article_id) const override {
    return Named(db_->Exec(ctx, kPutOrigin, {origin, article_id}));
  }

  Status Snapshot(const Context& ctx) const override { return Named(db_->Exec(ctx, kSnapshot)); }

  Status VisitTags(const Context& ctx, const JSONVisit& visit) const override {
    return VisitJSON(ctx, kVisitTags, visit);
  }

  Status VisitArticles(const Context& ctx, const JSONVisit& visit) const override {
    return VisitJSON(ctx, kVisitArticles, visit);
  }

  // One plain query, without the cursor of VisitJSON. The three views do not own their text, so a
  // visitor must copy what it wants to keep.
  Status VisitMedia(const Context& ctx, const MediaVisit& visit) const override {
    auto rows = db_->Query(ctx, kVisitMedia);
    if (!rows) return Fail(Outcome(rows.error()));
    while (rows->Next()) {
      std::string_view hash, file, json;
      if (auto st = rows->Scan(&hash, &file, &json); !st) return st;
      visit(hash, file, json);
    }
    // Next also ends the loop when the result breaks off, so the error is asked for here;
    // otherwise a partial list would pass as a complete one.
    return Named(rows->Err());
  }

  Result<std::string> MediaBytes(const Context& ctx, const std::string& hash) const override {
    std::string hex;
    if (auto st = db_->QueryRow(ctx, kMediaBytes, {hash}).Scan(&hex); !st) {
      return Fail(Outcome(st.error()));
    }
    return FromHex(hex);
  }

  Status VisitVariantBytes(const Context& ctx, const std::string& hash,
                           const BytesVisit& visit) const override {
    auto rows = db_->Query(ctx, kVariantBytes, {hash});
    if (!rows) return Fail(Outcome(rows.error()));
    while (rows->Next()) {
      std::string_view file, hex;
      if (auto st = rows->Scan(&file, &hex); !st) return st;
      auto bytes = FromHex(hex);
      if (!bytes) return Fail(bytes.error());
      // A visitor's error stops the loop and is returned as it is. The decoded bytes last for this
      // one call.
      if (auto st = visit(file, *bytes); !st) return st;
    }
    return Named(rows->Err());
  }

  // One sum over articles, tags and media: 0 means that all three tables are empty.
  Result<std::int64_t> CountContent(const Context& ctx) const override {
    std::int64_t n = 0;
    if (auto st = db_->QueryRow(ctx, kCountContent).Scan(&n); !st) return Fail(Outcome(st.error()));
    return n;
  }

  Status RestoreTag(const Context& ctx, const std::string& json) const override {
    // Both statements read the same record. The tag's row goes first, since its old addresses
    // refer to it by id.
    for (std::string_view sql : {kRestoreTag, kRestoreTagOldURLs}) {
      if (auto st = db_->Exec(ctx, sql, {json}); !st) return Named(st);
    }
    return {};
  }

  Status RestoreArticle(const Context& ctx, const std::string& json) const override {
    // The article's row leads, as the other statements attach their rows to its id. They are
    // separate statements, so undoing the earlier ones after a failure takes a transaction around
    // the call.
    for (std::string_view sql : {kRestoreArticle, kRestoreSource, kRestoreLinks, kRestoreRevisions,
                                 kRestoreOrigins, kRestoreArticleOldURLs}) {
      if (auto st = db_->Exec(ctx, sql, {json}); !st) return Named(st);
    }
    return {};
  }

  Status RestoreMedia(const Context& ctx, const std::string& json,
                      std::string_view bytes) const override {
    return Named(db_->Exec(ctx, kRestoreMedia, {json, platform::digest::Hex(bytes)}));
  }

  Status RestoreVariant(const Context& ctx, const std::string& json,
                        std::string_view bytes) const override {
    return Named(db_->Exec(ctx, kRestoreVariant, {json, platform::digest::Hex(bytes)}));
  }

  Status RestoreSequences(const Context& ctx) const override {
    return Named(db_->Exec(ctx, kRestoreSequences));
  }

 private:
  // Through a cursor, kVisitBatch rows at a time: the client never holds more than a batch
  // of a blog's records (the whole table's answer would be as large as the blog).
  Status VisitJSON(const Context& ctx, std::string_view sql, const JSONVisit& visit) const {
    // A cursor like this exists only inside a transaction, so `ctx` must belong to one. The name
    // is fixed: a visitor must not start another tag or article visit in the same transaction
    // while this one runs.
    if (auto st = db_->Exec(ctx, "DECLARE transfer_visit NO SCROLL CURSOR FOR " + std::string(sql));
        !st) {
      return Named(st);
    }
    for (bool more = true; more;) {
      auto rows = db_->Query(ctx, kFetchBatch);
      if (!rows) return Fail(Outcome(rows.error()));
      std::int64_t n = 0;
      while (rows->Next()) {
        std::string_view json;
        if (auto st = rows->Scan(&json); !st) return st;
        visit(json);
        ++n;
      }
      if (auto st = rows->Err(); !st) return Named(st);
      // A short batch is the last. With 600 records the batches are 256, 256 and 88; with 512 a
      // third fetch brings none and ends the loop.
      more = n == kVisitBatch;
    }
    // Closing frees the name, so VisitArticles can follow VisitTags in one transaction. After an
    // early return the cursor stays open until the transaction ends.
    return Named(db_->Exec(ctx, "CLOSE transfer_visit"));
  }

  std::shared_ptr<platform::pg::DB> db_;
};

}  // namespace

std::shared_ptr<interfaces::TransferRepository> NewTransferRepository(
    std::shared_ptr<platform::pg::DB> db) {
  return std::make_shared<transferRepository>(std::move(db));
}

}  // namespace blog::repositories
