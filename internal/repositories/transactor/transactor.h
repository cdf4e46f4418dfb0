#pragma once
// Transactions on the PostgreSQL pool (see interfaces::Transactor).

#include <memory>

#include "internal/interfaces/transactor.h"
#include "platform/pg/db.h"

namespace blog::repositories {

// The transactor around the shared pool `db`, which it keeps for its whole life. The
// repositories made on the same pool run a call inside the transaction when they are handed
// the body's context.
std::shared_ptr<interfaces::Transactor> NewTransactor(std::shared_ptr<platform::pg::DB> db);

}  // namespace blog::repositories
