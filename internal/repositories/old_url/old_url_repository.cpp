/*
 * Keeps the addresses that articles and tags have given up, and finds the present address for an
 * old one. Each Keep statement copies the row's current url, so it has to run before that url is
 * changed to the new one. The Find methods go through the id, so after a move from a to b to c
 * both a and b lead straight to c.
 */
#include "internal/repositories/old_url/old_url_repository.h"

#include "internal/repositories/outcome/outcome.h"

namespace blog::repositories {

using platform::async::Context;
using platform::error::Fail;
using platform::error::Result;
using platform::error::Status;

namespace {

// The two parts touch different rows (the taken address, and the present one, which differs
// from it), so they can run as one statement. The row whose address is kept is locked.
constexpr std::string_view kKeepArticleURL =
    "WITH taken AS (DELETE FROM article_old_url WHERE url = $2) INSERT INTO article_old_url "
    "(url, article_id) SELECT url, id FROM article WHERE id = $1 AND url <> $2 FOR UPDATE ON "
    "CONFLICT (url) DO UPDATE SET article_id = EXCLUDED.article_id";
// For tag 7 moving from "go" to "golang", the old-address row of "golang" is deleted and ("go", 7)
// is stored. When $2 equals the present url, only the delete has an effect.
constexpr std::string_view kKeepTagURL =
    "WITH taken AS (DELETE FROM tag_old_url WHERE url = $2) INSERT INTO tag_old_url (url, "
    "tag_id) SELECT url, id FROM tag WHERE id = $1 AND url <> $2 FOR UPDATE ON CONFLICT (url) DO "
    "UPDATE SET tag_id = EXCLUDED.tag_id";
// An article that is inactive or whose time is still to come gives no row, so its old address
// doesn't reveal the present one.
constexpr std::string_view kFindArticleURL =
    "SELECT a.url FROM article_old_url o, article a WHERE o.url = $1 AND a.id = o.article_id AND "
    "a.is_active = true AND a.publish_time <= now()";
constexpr std::string_view kFindTagURL =
    "SELECT t.url FROM tag_old_url o, tag t WHERE o.url = $1 AND t.id = o.tag_id";

class oldURLRepository final : public interfaces::OldURLRepository {
 public:
  explicit oldURLRepository(std::shared_ptr<platform::pg::DB> db) : db(std::move(db)) {}

  Status KeepArticleURL(const Context& ctx, std::int64_t article_id,
                        const std::string& url) const override {
    return Named(db->Exec(ctx, kKeepArticleURL, {article_id, url}));
  }

  Status KeepTagURL(const Context& ctx, std::int64_t tag_id,
                    const std::string& url) const override {
    return Named(db->Exec(ctx, kKeepTagURL, {tag_id, url}));
  }

  Result<std::string> FindArticleURL(const Context& ctx,
                                     const std::string& old_url) const override {
    return ReadURL(ctx, kFindArticleURL, old_url);
  }

  Result<std::string> FindTagURL(const Context& ctx, const std::string& old_url) const override {
    return ReadURL(ctx, kFindTagURL, old_url);
  }

 private:
  // With no matching row Scan fails with the client's no-row error, which Named turns into
  // ErrNotFound, so an unknown old address is an error and not an empty string.
  Result<std::string> ReadURL(const Context& ctx, std::string_view sql,
                              const std::string& old_url) const {
    std::string url;
    if (auto s = Named(db->QueryRow(ctx, sql, {old_url}).Scan(&url)); !s) return Fail(s.error());
    return url;
  }

  std::shared_ptr<platform::pg::DB> db;
};

}  // namespace

std::shared_ptr<interfaces::OldURLRepository> NewOldURLRepository(
    std::shared_ptr<platform::pg::DB> db) {
  return std::make_shared<oldURLRepository>(std::move(db));
}

}  // namespace blog::repositories
