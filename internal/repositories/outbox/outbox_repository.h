#pragma once
// The outbox repository on the PostgreSQL pool (see interfaces::OutboxRepository).

#include <memory>

#include "internal/interfaces/outbox_repository.h"
#include "platform/pg/db.h"

namespace blog::repositories {

// The repository around the shared pool `db`, which it keeps for its whole life.
std::shared_ptr<interfaces::OutboxRepository> NewOutboxRepository(
    std::shared_ptr<platform::pg::DB> db);

}  // namespace blog::repositories
