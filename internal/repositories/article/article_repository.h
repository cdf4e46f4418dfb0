#pragma once
// The article repository on the PostgreSQL pool (see interfaces::ArticleRepository).

#include <memory>

#include "internal/interfaces/article_repository.h"
#include "platform/pg/db.h"

namespace blog::repositories {

// The repository around the shared pool `db`, which it keeps for its whole life.
std::shared_ptr<interfaces::ArticleRepository> NewArticleRepository(
    std::shared_ptr<platform::pg::DB> db);

}  // namespace blog::repositories
