#pragma once
// Reads sent together on the PostgreSQL pool (see interfaces::Pipeliner).

#include <memory>

#include "internal/interfaces/pipeliner.h"
#include "platform/pg/db.h"

namespace blog::repositories {

// The pipeliner around the shared pool `db`, which it keeps for its whole life. The
// repositories made on the same pool queue their started statements in the pipeline when
// they are handed the body's context.
std::shared_ptr<interfaces::Pipeliner> NewPipeliner(std::shared_ptr<platform::pg::DB> db);

}  // namespace blog::repositories
