#pragma once
// The revision repository on the PostgreSQL pool (see interfaces::RevisionRepository).

#include <memory>

#include "internal/interfaces/revision_repository.h"
#include "platform/pg/db.h"

namespace blog::repositories {

// The repository around the shared pool `db`, which it keeps for its whole life.
std::shared_ptr<interfaces::RevisionRepository> NewRevisionRepository(
    std::shared_ptr<platform::pg::DB> db);

}  // namespace blog::repositories
