#pragma once
// The article-tag repository on the PostgreSQL pool (see interfaces::ArticleTagRepository).

#include <cstddef>
#include <memory>
#include <string>

#include "internal/interfaces/article_tag_repository.h"
#include "platform/pg/db.h"

namespace blog::repositories {

// The repository around the shared pool `db`, which it keeps for its whole life.
std::shared_ptr<interfaces::ArticleTagRepository> NewArticleTagRepository(
    std::shared_ptr<platform::pg::DB> db);

// The statements that grow with the number of tags (n >= 1):
//   "INSERT INTO article_tag (article_id,tag_id) VALUES ($1,$2),($3,$4)"       for n = 2
//   "DELETE FROM article_tag WHERE article_id = $1 AND tag_id IN ($2,$3)"      for n = 2
std::string ArticleTagInsertStatement(std::size_t n);
std::string ArticleTagDeleteStatement(std::size_t n);

}  // namespace blog::repositories
