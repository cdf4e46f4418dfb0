#pragma once
// The media repository on the PostgreSQL pool (see interfaces::MediaRepository).

#include <memory>

#include "internal/interfaces/media_repository.h"
#include "platform/pg/db.h"

namespace blog::repositories {

// The repository around the shared pool `db`, which it keeps for its whole life.
std::shared_ptr<interfaces::MediaRepository> NewMediaRepository(
    std::shared_ptr<platform::pg::DB> db);

}  // namespace blog::repositories
