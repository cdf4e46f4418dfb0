#pragma once
// The reader repository on the PostgreSQL pool (see interfaces::ReaderRepository).

#include <memory>

#include "internal/interfaces/reader_repository.h"
#include "platform/pg/db.h"

namespace blog::repositories {

// The repository around the shared pool `db`, which it keeps for its whole life.
std::shared_ptr<interfaces::ReaderRepository> NewReaderRepository(
    std::shared_ptr<platform::pg::DB> db);

}  // namespace blog::repositories
