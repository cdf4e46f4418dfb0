#pragma once
// The transfer repository on the PostgreSQL pool (see interfaces::TransferRepository).

#include <memory>

#include "internal/interfaces/transfer_repository.h"
#include "platform/pg/db.h"

namespace blog::repositories {

// The repository around the shared pool `db`, which it keeps for its whole life.
std::shared_ptr<interfaces::TransferRepository> NewTransferRepository(
    std::shared_ptr<platform::pg::DB> db);

}  // namespace blog::repositories
