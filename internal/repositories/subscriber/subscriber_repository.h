#pragma once
// The subscriber repository on the PostgreSQL pool (see interfaces::SubscriberRepository).

#include <memory>

#include "internal/interfaces/subscriber_repository.h"
#include "platform/pg/db.h"

namespace blog::repositories {

// The repository around the shared pool `db`, which it keeps for its whole life.
std::shared_ptr<interfaces::SubscriberRepository> NewSubscriberRepository(
    std::shared_ptr<platform::pg::DB> db);

}  // namespace blog::repositories
