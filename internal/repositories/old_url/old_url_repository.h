#pragma once
// The old-address repository on the PostgreSQL pool (see interfaces::OldURLRepository).

#include <memory>

#include "internal/interfaces/old_url_repository.h"
#include "platform/pg/db.h"

namespace blog::repositories {

// The repository around the shared pool `db`, which it keeps for its whole life.
std::shared_ptr<interfaces::OldURLRepository> NewOldURLRepository(
    std::shared_ptr<platform::pg::DB> db);

}  // namespace blog::repositories
