#pragma once
// The article source repository on the PostgreSQL pool (see
// interfaces::ArticleSourceRepository).

#include <memory>

#include "internal/interfaces/article_source_repository.h"
#include "platform/pg/db.h"

namespace blog::repositories {

// The repository around the shared pool `db`, which it keeps for its whole life.
std::shared_ptr<interfaces::ArticleSourceRepository> NewArticleSourceRepository(
    std::shared_ptr<platform::pg::DB> db);

}  // namespace blog::repositories
