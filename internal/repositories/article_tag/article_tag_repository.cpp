/*
 * Links between articles and tags, added and removed with one statement per call, however many
 * tags are given. The two builders write only the placeholders for n tags; the repository collects
 * the ids in the same order and sends them apart from the SQL. Failures go through Named, so
 * callers see the shared outcomes.
 */
#include "internal/repositories/article_tag/article_tag_repository.h"

#include <vector>

#include "internal/repositories/outcome/outcome.h"

namespace blog::repositories {

using platform::async::Context;
using platform::error::Status;

std::string ArticleTagInsertStatement(std::size_t n) {
  std::string sql = "INSERT INTO article_tag (article_id,tag_id) VALUES ";
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) sql += ',';
    // Two parameters a row: i = 0 gives ($1,$2), i = 1 gives ($3,$4). Add must push its arguments
    // in this order.
    sql += "($" + std::to_string(2 * i + 1) + ",$" + std::to_string(2 * i + 2) + ")";
  }
  return sql;
}

std::string ArticleTagDeleteStatement(std::size_t n) {
  std::string sql = "DELETE FROM article_tag WHERE article_id = $1 AND tag_id IN (";
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) sql += ',';
    // $1 is the article, so tag i takes $(i + 2): the first is $2.
    sql += "$" + std::to_string(i + 2);
  }
  sql += ')';
  return sql;
}

namespace {

constexpr std::string_view kDeleteByArticleID = "DELETE FROM article_tag WHERE article_id = $1";

class articleTagRepository final : public interfaces::ArticleTagRepository {
 public:
  explicit articleTagRepository(std::shared_ptr<platform::pg::DB> db) : db(std::move(db)) {}

  Status Add(const Context& ctx, std::int64_t article_id,
             std::span<const std::int64_t> tag_ids) const override {
    // With no tags the statement would end after VALUES, which is a syntax error, so nothing is
    // sent.
    if (tag_ids.empty()) return {};
    std::vector<platform::pg::Arg> args;
    args.reserve(tag_ids.size() * 2);
    for (std::int64_t tag_id : tag_ids) {
      // The article id is repeated for each row, to match the pairs of placeholders.
      args.emplace_back(article_id);
      args.emplace_back(tag_id);
    }
    return Named(db->Exec(ctx, ArticleTagInsertStatement(tag_ids.size()), args));
  }

  Status Delete(const Context& ctx, std::int64_t article_id,
                std::span<const std::int64_t> tag_ids) const override {
    if (tag_ids.empty()) return {};
    std::vector<platform::pg::Arg> args;
    args.reserve(tag_ids.size() + 1);
    args.emplace_back(article_id);
    for (std::int64_t tag_id : tag_ids) args.emplace_back(tag_id);
    return Named(db->Exec(ctx, ArticleTagDeleteStatement(tag_ids.size()), args));
  }

  Status DeleteByArticleID(const Context& ctx, std::int64_t article_id) const override {
    return Named(db->Exec(ctx, kDeleteByArticleID, {article_id}));
  }

 private:
  std::shared_ptr<platform::pg::DB> db;
};

}  // namespace

std::shared_ptr<interfaces::ArticleTagRepository> NewArticleTagRepository(
    std::shared_ptr<platform::pg::DB> db) {
  return std::make_shared<articleTagRepository>(std::move(db));
}

}  // namespace blog::repositories
