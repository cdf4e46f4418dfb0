#pragma once
// Distinct errors of the PostgreSQL client that callers compare with ==.

#include "platform/error/error.h"

namespace platform::pg {

// A single-row read found no row. Text: "sql: no rows in result set".
extern const platform::error::Error ErrNoRows;

}  // namespace platform::pg
