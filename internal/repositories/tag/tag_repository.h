#pragma once
// The tag repository on the PostgreSQL pool (see interfaces::TagRepository).

#include <memory>

#include "internal/interfaces/tag_repository.h"
#include "platform/pg/db.h"

namespace blog::repositories {

// The repository around the shared pool `db`, which it keeps for its whole life.
std::shared_ptr<interfaces::TagRepository> NewTagRepository(std::shared_ptr<platform::pg::DB> db);

}  // namespace blog::repositories
